// Files the run may not write: an immutable file and a file on a read-only mount (root
// ignores permission bits, so those are what make them read-only). Verification names the
// file and stops before anything is written; exit code 1.
#include <cstdio>

#include "root_fixture.h"

namespace {

const char kCannotOpenForWriting[] = "Не могу открыть файл для записи!";
const char kCannotCreate[] = "Не могу создать файл в этом каталоге!";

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
    bool refused(const ApplyResult& result, const std::string& name, const char* text) const {
        return result.out.find(path("game") + "/" + name + ":\n" + text) != std::string::npos;
    }
    // Verification finds the file (or folder) it cannot write and stops before anything is
    // written.
    void expectStoppedAt(const std::string& name, const char* what, const char* text = kCannotOpenForWriting) {
        const Tree outside = outsideGame();
        const ApplyResult result = apply("patch.pkg", "game");
        EXPECT_EQ(result.exitCode, 3) << result.all();
        EXPECT_TRUE(refused(result, name, text)) << result.all();
        EXPECT_EQ(readTree("game"), pair.oldTree);  // no temporary file either
        EXPECT_EQ(outsideGame(), outside);
        std::printf("%s: exit code %d, named in verification: %s, nothing written: %s\n", what, result.exitCode,
                    refused(result, name, text) ? "yes" : "no", readTree("game") == pair.oldTree ? "yes" : "no");
    }
    FolderPair pair;
};

TEST_F(ReadOnlyTest, ImmutableFileStopsTheRunBeforeAnythingIsWritten) {
    REQUIRE_FACILITY(lock("game/locked.dat"));
    expectStoppedAt("locked.dat", "read-only file");
}

TEST_F(ReadOnlyTest, FileInReadOnlyFolderStopsTheRunBeforeAnythingIsWritten) {
    REQUIRE_FACILITY(readOnly("game/ro sub"));
    // Its first entry is the new file added.txt, which the folder cannot take.
    expectStoppedAt("ro sub", "read-only folder", kCannotCreate);
}

TEST_F(ReadOnlyTest, AFileThatIsNewAlreadyNeedsNoWriteAccess) {
    // As an interrupted run leaves it: the new version, read-only, in a folder that takes new
    // files. Nothing is written to it, so nothing stops the run.
    writeFile("game/locked.dat", pair.newTree.at("locked.dat"));
    REQUIRE_FACILITY(lock("game/locked.dat"));
    const ApplyResult result = apply("patch.pkg", "game");
    EXPECT_EQ(result.exitCode, 0) << result.all();
    EXPECT_TRUE(readTree("game") == pair.newTree);
}

TEST_F(ReadOnlyTest, AFolderThatTakesNoNewFileStopsTheRunBeforeAnythingIsWritten) {
    // Immutable: its files can be written, but no file made in it, so no temporary file.
    REQUIRE_FACILITY(lock("game/ro sub"));
    expectStoppedAt("ro sub", "folder without create rights", kCannotCreate);
    // A package without the new file: the diff entry alone needs its temporary file there too.
    pair.newTree.erase("ro sub/added.txt");
    writeTree("new", pair.newTree);
    std::remove(path("new/ro sub/added.txt").c_str());
    buildPackage("old", "new", "patch.pkg");
    expectStoppedAt("ro sub", "folder without create rights, diff entry only", kCannotCreate);
}

}  // namespace
