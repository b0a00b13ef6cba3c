// Files and folders the patch pass may not write: an immutable file and a folder on a
// read-only mount (root ignores permission bits, so those are what make them read-only).
// Each is reported by name and left as it was; the other files are patched; exit code 2.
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
    bool reported(const ApplyResult& result, const std::string& name) const {
        return result.out.find(path("game") + "/" + name + ":\nНе могу записать файл!") != std::string::npos;
    }
    FolderPair pair;
};

TEST_F(ReadOnlyTest, ImmutableFileIsReportedAndKept) {
    REQUIRE_FACILITY(lock("game/locked.dat"));
    const Tree outside = outsideGame();
    const ApplyResult result = apply("patch.pkg", "game");
    EXPECT_EQ(result.exitCode, 2) << result.all();
    EXPECT_TRUE(reported(result, "locked.dat")) << result.all();
    Tree expected = pair.newTree;
    expected["locked.dat"] = pair.oldTree.at("locked.dat");
    EXPECT_EQ(readTree("game"), expected);  // no temporary file either
    EXPECT_EQ(outsideGame(), outside);
    std::printf("read-only file: exit code %d, reported: %s, kept: %s\n", result.exitCode,
                reported(result, "locked.dat") ? "yes" : "no",
                readFile("game/locked.dat") == pair.oldTree.at("locked.dat") ? "yes" : "no");
}

TEST_F(ReadOnlyTest, FilesInReadOnlyFolderAreReportedAndKept) {
    REQUIRE_FACILITY(readOnly("game/ro sub"));
    const Tree outside = outsideGame();
    const ApplyResult result = apply("patch.pkg", "game");
    EXPECT_EQ(result.exitCode, 2) << result.all();
    EXPECT_TRUE(reported(result, "ro sub/inner.txt")) << result.all();
    EXPECT_TRUE(reported(result, "ro sub/added.txt")) << result.all();
    Tree expected = pair.newTree;
    expected["ro sub/inner.txt"] = pair.oldTree.at("ro sub/inner.txt");
    expected.erase("ro sub/added.txt");
    EXPECT_EQ(readTree("game"), expected);
    EXPECT_EQ(outsideGame(), outside);
    std::printf("read-only folder: exit code %d, both files reported: %s, folder unchanged: %s\n", result.exitCode,
                reported(result, "ro sub/inner.txt") && reported(result, "ro sub/added.txt") ? "yes" : "no",
                readTree("game/ro sub") == Tree{{"inner.txt", "inner, old"}} ? "yes" : "no");
}

}  // namespace
