// apply's patch pass begins while the package's stream check is still under way: it writes
// temporary files, but nothing of the game folder changes until the check has passed. A
// package whose damage only the end of a large stream shows leaves the folder as it was,
// without a temporary file or folder, wherever the pass was when the check found it.
#include <string>
#include <vector>

#include "check/package_validation.h"
#include "orvpatch_fixture.h"

namespace {

// Words of a small vocabulary: bytes a codec compresses, so that the check takes its time.
Bytes text(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"patch ", "game ", "file ", "level ", "update ", "data\n", "map ", "the "};
    Bytes out;
    std::uint32_t state = seed;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        out += kWords[(state >> 16) % 8];
    }
    out.resize(size);
    return out;
}

class ApplyCheck : public OrvpatchTest {
protected:
    void SetUp() override {
        OrvpatchTest::SetUp();
        oldBig_ = text(6u << 20, 1);
        newBig_ = text(6u << 20, 2);
        // The small files first and last: the pass writes one before the large stream's end is
        // checked, and one after it.
        writeTree(path("old"), {{"a.txt", "a, the old version"}, {"big.dat", oldBig_}, {"z.txt", "z, old"}});
        writeTree(path("new"), {{"a.txt", "a, the new version"}, {"big.dat", newBig_}, {"z.txt", "z, the new one"}});
        ASSERT_EQ(build(path("old"), path("new"), path("p.pkg"), {"--compact"}).exitCode, 0);
    }

    Bytes oldBig_;
    Bytes newBig_;
};

TEST_F(ApplyCheck, DamageAtTheEndOfALargeStreamLeavesTheFolderAsItWas) {
    Bytes image = readFile(path("p.pkg"));
    package::Index index;
    ASSERT_TRUE(package::validate(reinterpret_cast<const unsigned char*>(image.data()), image.size(), &index).valid);
    bool damaged = false;
    for (std::uint32_t i = 0; i < index.entryCount(); ++i) {
        const package::Entry& e = index.entry(i);
        if (std::string(index.name(i)) != "\\big.dat") continue;
        ASSERT_TRUE(e.isDelta());
        // The last bytes of its last stream.
        for (std::uint64_t at = e.payloadEnd() - 40; at < e.payloadEnd() - 8; ++at)
            image[static_cast<std::size_t>(at)] = static_cast<char>(image[static_cast<std::size_t>(at)] ^ 0x5A);
        damaged = true;
    }
    ASSERT_TRUE(damaged);
    writeFile(path("p.pkg"), image);
    ASSERT_FALSE(package::validate(reinterpret_cast<const unsigned char*>(image.data()), image.size()).valid);

    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "--yes" : "questions");
        const std::string game = path(answered ? "game-yes" : "game");
        copyTree(path("old"), game);
        const Tree before = readTree(game);
        const std::string none;
        const RunResult result = answered ? run({"apply", path("p.pkg"), game, "--yes"})
                                          : run({"apply", path("p.pkg"), game}, &none);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_NE(result.err.find("invalid package"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("no file was written"), std::string::npos) << result.err;
        EXPECT_TRUE(readTree(game) == before) << "the folder was changed before the package was known sound";
        EXPECT_EQ(listFolder(game).size(), 3u) << "a temporary file or folder was left";
    }
}

TEST_F(ApplyCheck, ASoundPackageIsPatchedWithoutALeftover) {
    const std::string game = path("game");
    copyTree(path("old"), game);
    const RunResult result = run({"apply", path("p.pkg"), game, "--yes"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(readTree(game), (Tree{{"a.txt", "a, the new version"}, {"big.dat", newBig_}, {"z.txt", "z, the new one"}}));
    EXPECT_EQ(listFolder(game).size(), 3u) << "a temporary file or folder was left";
}

}  // namespace
