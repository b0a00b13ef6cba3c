// `orvpatch build --compact` with many small changed files: a run of them is stored as one
// group where that is smaller, the package applies to exactly NEW, and a run that a group
// would not shorten (one entry) is written as before.
#include <filesystem>

#include "check/package_validation.h"
#include "format/package.h"
#include "orvpatch_fixture.h"

namespace {

// Files alike from one to the next, each changed alike: a table with its own numbers and the
// same new tail.
Bytes zone(unsigned i, bool fresh) {
    Bytes text = "TZif2 zone " + std::to_string(i) + "\n";
    for (unsigned k = 0; k < 40; ++k) text += std::to_string(1000000 + 7919 * i + 104729 * k) + " std " + std::to_string(k % 3) + "\n";
    if (fresh) text += "leap 2026-12-31 23:59:60 expires 2027-06-28\n";
    return text;
}

class GroupBuild : public OrvpatchTest {
protected:
    void SetUp() override {
        OrvpatchTest::SetUp();
        Bytes big = randomBytes(300000, 9);
        Tree before{{"data/big.bin", big}, {"zones/gone", zone(99, false)}};
        big.insert(1000, randomBytes(80000, 10));  // its entry larger than 64 KiB
        Tree after{{"data/big.bin", big}, {"zones/new", zone(98, true)}};
        for (unsigned i = 0; i < 30; ++i) {
            before["zones/z" + std::to_string(i)] = zone(i, false);
            after["zones/z" + std::to_string(i)] = zone(i, true);
        }
        writeTree(path("old"), before);
        writeTree(path("new"), after);
        newTree_ = after;
    }
    Tree newTree_;
};

struct Read {
    package::Index index;
    std::uint32_t stored = 0;  // the header's entry count
    bool valid = false;
};

Read readPackage(const Bytes& image) {
    Read r;
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
    r.valid = package::validate(bytes, image.size(), &r.index).valid;
    r.stored = static_cast<std::uint32_t>(static_cast<unsigned char>(image[128]) | static_cast<unsigned char>(image[129]) << 8);
    return r;
}

}  // namespace

TEST_F(GroupBuild, SmallAlikeFilesAreStoredTogetherAndTheResultIsNew) {
    const RunResult built = build(path("old"), path("new"), path("c.pkg"), {"--compact"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(built.out.find("small entries stored together in 1 groups"), std::string::npos) << built.out;
    const Bytes image = readFile(path("c.pkg"));
    const Read read = readPackage(image);
    ASSERT_TRUE(read.valid);
    // big.bin's entry (over 64 KiB) stands alone before the run of the zone files and the removal.
    ASSERT_EQ(read.index.entryCount(), 33u);
    EXPECT_EQ(read.stored, 2u);
    EXPECT_STREQ(read.index.name(0), "\\data\\big.bin");
    EXPECT_EQ(read.index.entry(0).group, 0u);
    for (std::uint32_t i = 1; i < read.index.entryCount(); ++i) EXPECT_EQ(read.index.entry(i).group, 1u) << i;
    EXPECT_TRUE(read.index.entry(read.index.entryCount() - 1).isRemoval());
    // Far smaller than the same entries stored one by one.
    const RunResult classic = build(path("old"), path("new"), path("p.pkg"));
    ASSERT_EQ(classic.exitCode, 0);
    EXPECT_LT(image.size(), readFile(path("p.pkg")).size() / 2);
    copyTree(path("old"), path("game"));
    const RunResult applied = run({"apply", path("c.pkg"), path("game"), "--yes"});
    EXPECT_EQ(applied.exitCode, 0) << applied.out << applied.err;
    EXPECT_EQ(readTree(path("game")), newTree_);
    const RunResult shown = run({"inspect", path("c.pkg")});
    EXPECT_EQ(shown.exitCode, 0) << shown.out;
    EXPECT_NE(shown.out.find("\\zones\\z17"), std::string::npos) << shown.out;
}

TEST_F(GroupBuild, ARunOfOneSmallEntryIsWrittenAsBefore) {
    std::filesystem::remove_all(path("new/zones"));
    std::filesystem::remove_all(path("old/zones"));
    writeFile(path("old/zones/only"), zone(1, false));
    writeFile(path("new/zones/only"), zone(1, true));
    const RunResult built = build(path("old"), path("new"), path("c.pkg"), {"--compact"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(built.out.find("groups"), std::string::npos) << built.out;
    const Read read = readPackage(readFile(path("c.pkg")));
    ASSERT_TRUE(read.valid);
    ASSERT_EQ(read.index.entryCount(), 2u);
    EXPECT_EQ(read.stored, 2u);
    for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(read.index.entry(i).group, 0u);
}

TEST_F(GroupBuild, RunsPastAGroupsBoundsMakeSeveralGroupsAndThenPlainEntries) {
    // 300 new files of the same 60,000 random bytes: entries of their own each, alike. A run
    // closes at 4 MiB, and after 16 MiB of groups the rest stays out of groups.
    const Bytes same = randomBytes(60000, 11);
    Tree fresh;
    for (unsigned i = 0; i < 300; ++i) fresh["many/f" + std::to_string(1000 + i)] = same;
    writeTree(path("new2"), fresh);
    std::filesystem::create_directories(path("old2"));
    const RunResult built = build(path("old2"), path("new2"), path("c.pkg"), {"--compact"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const Read read = readPackage(readFile(path("c.pkg")));
    ASSERT_TRUE(read.valid);
    ASSERT_EQ(read.index.entryCount(), 300u);
    ASSERT_GE(read.index.groupCount(), 4u);
    std::uint64_t decoded = 0;
    for (std::uint32_t k = 0; k < read.index.groupCount(); ++k) {
        EXPECT_LE(read.index.groupDecoded(k), 4u << 20);
        decoded += read.index.groupDecoded(k);
    }
    EXPECT_LE(decoded, 16u << 20);
    EXPECT_EQ(read.index.entry(299).group, 0u);  // past the 16 MiB
    EXPECT_EQ(read.stored, read.index.groupCount() + [&] {
        std::uint32_t plain = 0;
        for (std::uint32_t i = 0; i < 300; ++i) plain += read.index.entry(i).group == 0;
        return plain;
    }());
    std::filesystem::create_directories(path("game2"));
    const RunResult applied = run({"apply", path("c.pkg"), path("game2"), "--yes"});
    EXPECT_EQ(applied.exitCode, 0) << applied.out << applied.err;
    EXPECT_EQ(readTree(path("game2")), fresh);
}
