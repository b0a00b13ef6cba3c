// Files the run may not write: an immutable file and a file on a read-only mount (root
// ignores permission bits, so those are what make them read-only). Verification names the
// file and stops before anything is written; exit code 1.
#include <cstdio>

#include "root_fixture.h"

namespace {

class ReadOnlyTest : public RootFaultTest {
protected:
    void SetUp() override {
        RootFaultTest::SetUp();
        if (IsSkipped()) return;
        pair.oldTree = {{"free.txt", "free, old"}, {"locked.dat", randomBytes(3000, 1)}, {"ro sub/", ""},
                        {"ro sub/inner.txt", "inner, old"}};
        pair.newTree = pair.oldTree;
        pair.newTree["free.txt"] = "free, new and longer";
        pair.newTree["locked.dat"] = randomBytes(2000, 2);
        pair.newTree["ro sub/inner.txt"] = "inner, new";
        pair.newTree["ro sub/added.txt"] = "added";
        writeTree("old", pair.oldTree);
        writeTree("new", pair.newTree);
        buildPackage("old", "new", "patch.pkg");
        writeTree("game", pair.oldTree);
    }
    bool refused(const ApplyResult& result, const std::string& name) const {
        return result.out.find(path("game") + "/" + name + ":\nНе могу открыть файл для записи!") != std::string::npos;
    }
    // Verification finds the file it cannot write and stops before anything is written.
    void expectStoppedAt(const std::string& name, const char* what) {
        const Tree outside = outsideGame();
        const ApplyResult result = apply("patch.pkg", "game");
        EXPECT_EQ(result.exitCode, 3) << result.all();
        EXPECT_TRUE(refused(result, name)) << result.all();
        EXPECT_EQ(readTree("game"), pair.oldTree);  // no temporary file either
        EXPECT_EQ(outsideGame(), outside);
        std::printf("%s: exit code %d, named in verification: %s, nothing written: %s\n", what, result.exitCode,
                    refused(result, name) ? "yes" : "no", readTree("game") == pair.oldTree ? "yes" : "no");
    }
    FolderPair pair;
};

TEST_F(ReadOnlyTest, ImmutableFileStopsTheRunBeforeAnythingIsWritten) {
    REQUIRE_FACILITY(lock("game/locked.dat"));
    expectStoppedAt("locked.dat", "read-only file");
}

TEST_F(ReadOnlyTest, FileInReadOnlyFolderStopsTheRunBeforeAnythingIsWritten) {
    REQUIRE_FACILITY(readOnly("game/ro sub"));
    expectStoppedAt("ro sub/inner.txt", "read-only folder");
}

}  // namespace
