// `orvpatch build --compact` end to end: each file gets the smaller kind (a renamed or split
// file copies from its old file, before that file's own entry), the package applies to
// exactly NEW, inspect names the kinds, and a result whose CRC-32 differs from the stored one
// (a tampered payload, or an old file shorter than recorded after a waiver) leaves the game
// file unchanged and is reported as not written, and a file already new is left alone.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "check/package_validation.h"
#include "format/delta_format.h"
#include "delta_test_data.h"
#include "format/le_bytes.h"
#include "orvpatch_fixture.h"
#include "format/package.h"

namespace {

Bytes asText(const delta_test::Bytes& b) { return Bytes(b.begin(), b.end()); }

class CompactBuild : public OrvpatchTest {
protected:
    void SetUp() override {
        OrvpatchTest::SetUp();
        const Bytes base = randomBytes(300000, 1);
        Bytes tweaked = randomBytes(20000, 2);
        Bytes tweakedNew = tweaked;
        tweakedNew[777] = static_cast<char>(tweakedNew[777] ^ 0x40);
        oldTree_ = {{"data/archive.pak", base},
                    {"data/tweaked.bin", tweaked},
                    {"game.exe", asText(delta_test::executable(4, 200000))},
                    {"same.txt", "unchanged"},
                    {"shrinks.bin", base.substr(0, 100000)},
                    {"emptied.bin", "something"},
                    {"was_empty.txt", ""}};
        newTree_ = {{"data/archive.pak", base.substr(0, 150000) + asText(delta_test::textBytes(3, 20000)) + base.substr(150000)},
                    {"data/tweaked.bin", tweakedNew},
                    {"game.exe", asText(delta_test::executable(4, 200000, 100000, 2000))},
                    {"same.txt", "unchanged"},
                    {"shrinks.bin", base.substr(5000, 3)},
                    {"emptied.bin", ""},
                    {"was_empty.txt", asText(delta_test::textBytes(5, 30000))},
                    {"data/new_text.txt", asText(delta_test::textBytes(6, 40000))},
                    {"data/new_random.bin", randomBytes(5000, 7)}};
        writeTree(path("old"), oldTree_);
        writeTree(path("new"), newTree_);
    }

    Tree oldTree_;
    Tree newTree_;
};

// The index's entries by name; empty when the package is invalid.
struct Kinds {
    bool read(const Bytes& image) {
        package::Index index;
        if (!package::validate(reinterpret_cast<const unsigned char*>(image.data()), image.size(), &index).valid)
            return false;
        for (std::uint32_t i = 0; i < index.entryCount(); ++i) byName[index.name(i)] = index.entry(i);
        return true;
    }
    std::map<std::string, package::Entry> byName;
};

// The same package with every entry of its groups stored in the package itself, where its
// payload's bytes can be changed in place.
Bytes ungrouped(const Bytes& image) {
    package::Index index;
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
    package::MemoryBytes source(bytes, image.size());
    if (!package::validate(source, &index).valid) return Bytes();
    Bytes out = image.substr(0, static_cast<std::size_t>(index.entriesPos()));
    le::put32(reinterpret_cast<unsigned char*>(&out[package::kEntryCountOffset]), index.entryCount());
    for (std::uint32_t i = 0; i < index.entryCount(); ++i) {
        const package::Entry& e = index.entry(i);
        std::string entry(static_cast<std::size_t>(e.payloadEnd() - e.offset), '\0');
        if (!index.bytes(e, source).read(e.offset, reinterpret_cast<unsigned char*>(&entry[0]), entry.size())) return Bytes();
        out += entry;
    }
    return out;
}

}  // namespace

TEST_F(CompactBuild, EachFileTakesTheSmallerKindAndTheResultIsNew) {
    ASSERT_EQ(build(path("old"), path("new"), path("c.pkg"), {"--compact"}).exitCode, 0);
    const Bytes image = readFile(path("c.pkg"));
    Kinds kinds;
    ASSERT_TRUE(kinds.read(image));
    const std::map<std::string, std::uint32_t> expected = {
        {"\\data\\archive.pak", package::kKindDelta},  {"\\data\\tweaked.bin", package::kKindChecked},
        {"\\game.exe", package::kKindDelta},           {"\\shrinks.bin", package::kKindChecked},
        {"\\emptied.bin", package::kKindChecked},
        // Empty in the old version: checked, so that a player's own content there is asked about.
        {"\\was_empty.txt", package::kKindChecked},
        {"\\data\\new_text.txt", package::kKindDelta}, {"\\data\\new_random.bin", package::kKindChecked}};
    ASSERT_EQ(kinds.byName.size(), expected.size());
    for (const auto& [name, kind] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(kinds.byName.count(name));
        EXPECT_EQ(kinds.byName[name].kind, kind);
    }
    // The archive with 20000 bytes inserted costs about those bytes compressed, not the tail; in
    // a group its payload is held with its streams stored, the group compressing them.
    const package::Entry& archive = kinds.byName["\\data\\archive.pak"];
    EXPECT_LT(archive.payloadSize, archive.group != 0 ? 21000u : 8000u);
    EXPECT_LT(image.size(), 30000u);

    const RunResult json = run({"inspect", path("c.pkg"), "--json"});
    EXPECT_NE(json.out.find("{\"kind\": \"delta\", \"name\": \"\\\\game.exe\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"kind\": \"delta-new\", \"name\": \"\\\\data\\\\new_text.txt\""), std::string::npos);
    const RunResult text = run({"inspect", path("c.pkg")});
    EXPECT_NE(text.out.find("delta-new  \\data\\new_text.txt"), std::string::npos) << text.out;

    copyTree(path("old"), path("game"));
    const RunResult applied = run({"apply", path("c.pkg"), path("game"), "--yes"});
    EXPECT_EQ(applied.exitCode, 0) << applied.out << applied.err;
    EXPECT_EQ(readTree(path("game")), newTree_);
}

TEST_F(CompactBuild, ASecondApplyLeavesTheFinishedDeltaFilesWithoutQuestions) {
    // What a run interrupted after its last file leaves: every file new.
    ASSERT_EQ(build(path("old"), path("new"), path("c.pkg"), {"--compact"}).exitCode, 0);
    copyTree(path("new"), path("game"));
    const RunResult again = run({"apply", path("c.pkg"), path("game"), "--yes"});
    const std::string said = again.out + again.err;
    EXPECT_EQ(again.exitCode, 0) << said;
    EXPECT_EQ(readTree(path("game")), newTree_);
    // Every entry stores the new file's CRC-32, the classic ones too: no file is asked about.
    for (const char* file : {"archive.pak:", "game.exe:", "tweaked.bin:", "was_empty.txt:"})
        EXPECT_EQ(said.find(file), std::string::npos) << said;
}

TEST_F(CompactBuild, WithoutTheOptionEveryEntryIsOfTheCheckedKind) {
    ASSERT_EQ(build(path("old"), path("new"), path("p.pkg")).exitCode, 0);
    const Bytes image = readFile(path("p.pkg"));
    Kinds kinds;
    ASSERT_TRUE(kinds.read(image));
    for (const auto& [name, entry] : kinds.byName) EXPECT_EQ(entry.kind, package::kKindChecked) << name;
}

TEST_F(CompactBuild, AResultThatMissesTheStoredCrcLeavesTheFileUnchanged) {
    ASSERT_EQ(build(path("old"), path("new"), path("c.pkg"), {"--compact"}).exitCode, 0);
    Bytes image = ungrouped(readFile(path("c.pkg")));
    Kinds kinds;
    ASSERT_TRUE(kinds.read(image));
    const package::Entry& exe = kinds.byName["\\game.exe"];
    ASSERT_EQ(exe.kind, package::kKindDelta);
    const std::size_t crcAt = static_cast<std::size_t>(exe.payloadStart) + delta::kCrcOffset;
    const struct {
        const char* what;
        bool tamperCrc;
        bool shortenOld;
    } cases[] = {{"stored CRC altered", true, false}, {"old file shorter than recorded, size waived", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes tampered = image;
        if (c.tamperCrc) tampered[crcAt] = static_cast<char>(tampered[crcAt] ^ 1);
        writeFile(path("t.pkg"), tampered);
        std::filesystem::remove_all(path("game"));
        copyTree(path("old"), path("game"));
        Bytes oldExe = oldTree_["game.exe"];
        if (c.shortenOld) {
            oldExe.resize(oldExe.size() - 1000);
            writeFile(path("game/game.exe"), oldExe);
        }
        const RunResult applied = run({"apply", path("t.pkg"), path("game"), "--yes"});
        EXPECT_EQ(applied.exitCode, 2) << applied.out << applied.err;
        EXPECT_NE((applied.out + applied.err).find("game.exe:\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений."),
                  std::string::npos)
            << applied.out << applied.err;
        Tree expected = newTree_;
        expected["game.exe"] = oldExe;
        EXPECT_EQ(readTree(path("game")), expected);
    }
}

TEST_F(CompactBuild, RenamedAndSplitFilesCopyFromTheirOldFilesAndTheSummarySaysSo) {
    const Bytes archive = randomBytes(400000, 11);
    writeTree(path("old2"), {{"data/archive.pak", archive}, {"data/all.pak", archive + randomBytes(1000, 12)}});
    writeTree(path("new2"), {{"data/v2/archive.pak", archive},
                             {"data/all.pak", archive.substr(0, 150000)},
                             {"data/more.pak", archive.substr(150000) + randomBytes(1000, 12)}});
    const RunResult built = build(path("old2"), path("new2"), path("r.pkg"), {"--compact"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(built.out.find("2 of the entries are compact (delta kind), 2 of them copying from another old file"),
              std::string::npos)
        << built.out;
    const Bytes image = readFile(path("r.pkg"));
    // Two copies from other files and a shortened file (classic, no records), whatever their
    // size; the removal of the renamed one.
    EXPECT_LT(image.size(), 1024u);
    package::Index index;
    ASSERT_TRUE(package::validate(reinterpret_cast<const unsigned char*>(image.data()), image.size(), &index).valid);
    std::vector<std::string> entries;
    for (std::uint32_t i = 0; i < index.entryCount(); ++i)
        entries.push_back(std::string(index.name(i)) + (index.entry(i).hasSource() ? " from " : "") +
                          index.sourceName(i));
    // The readers of all.pak come before its own entry; the removal last.
    const std::vector<std::string> expected = {"\\data\\more.pak from \\data\\all.pak", "\\data\\all.pak",
                                               "\\data\\v2\\archive.pak from \\data\\archive.pak",
                                               "\\data\\archive.pak"};
    EXPECT_EQ(entries, expected);
    // The same folders give the same bytes.
    ASSERT_EQ(build(path("old2"), path("new2"), path("again.pkg"), {"--compact"}).exitCode, 0);
    EXPECT_TRUE(readFile(path("again.pkg")) == image);
}

class CompactBuildLarge : public OrvpatchTest {};

TEST_F(CompactBuildLarge, APayloadHeldOnDiskWhileItWasMadeGoesIntoThePackageWhole) {
    // New content that compresses to about half, past what the codec choice keeps raw: the
    // literal streams of both payloads go to temporary files as they grow. One file is its own
    // old file grown, the other copies from another old file (the source-delta kind).
    const auto halfRandom = [](std::size_t size, unsigned seed) {
        Bytes b = randomBytes(size, seed);
        for (std::size_t at = 0; at < b.size(); at += 8192) std::fill(b.begin() + at, b.begin() + std::min(b.size(), at + 4096), '\0');
        return b;
    };
    const Bytes own = randomBytes(1u << 20, 31);
    const Bytes source = randomBytes(12u << 20, 32);
    const Tree oldTree = {{"big.pak", own}, {"src.pak", source}};
    const Tree newTree = {{"big.pak", own + halfRandom(70u << 20, 33)},
                          {"src.pak", source},
                          {"moved.pak", source + halfRandom(70u << 20, 34)}};
    writeTree(path("old"), oldTree);
    writeTree(path("new"), newTree);
    const RunResult built = build(path("old"), path("new"), path("c.pkg"), {"--compact"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(built.out.find("2 of the entries are compact (delta kind), 1 of them copying from another old file"),
              std::string::npos)
        << built.out;
    copyTree(path("old"), path("game"));
    const RunResult applied = run({"apply", path("c.pkg"), path("game"), "--yes"});
    EXPECT_EQ(applied.exitCode, 0) << applied.out << applied.err;
    EXPECT_TRUE(readTree(path("game")) == newTree);
}
