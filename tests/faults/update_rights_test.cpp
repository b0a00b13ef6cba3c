// An update in folders the run may not change: a removed file in an immutable folder, and new
// folders below a read-only mount (root ignores permission bits, so these are what stop it).
// Verification names the path and stops before anything is written; exit code 3.
#include <cstdio>

#include "root_fixture.h"

namespace {

class UpdateRightsTest : public RootFaultTest {
protected:
    void SetUp() override {
        RootFaultTest::SetUp();
        if (IsSkipped()) return;
        pair.oldTree = {{"free.txt", "free, old"}, {"locked/", ""}, {"locked/stale.dll", "stale"},
                        {"locked/kept.txt", "kept"}, {"ro/", ""}, {"ro/old.txt", "old"}};
        pair.newTree = {{"free.txt", "free, new and longer"}, {"locked/", ""}, {"locked/kept.txt", "kept"},
                        {"ro/", ""}, {"ro/old.txt", "old"}};
    }
    // The package of the pair, and the game folder as the old version.
    void prepare() {
        writeTree("old", pair.oldTree);
        writeTree("new", pair.newTree);
        buildPackage("old", "new", "patch.pkg");
        writeTree("game", pair.oldTree);
    }
    void expectStoppedAt(const std::string& named, const char* text, const char* what) {
        const Tree before = readTree("game");
        const Tree outside = outsideGame();
        const ApplyResult result = apply("patch.pkg", "game");
        const bool said = result.out.find(path("game") + "/" + named + ":\n" + text) != std::string::npos;
        EXPECT_EQ(result.exitCode, 3) << result.all();
        EXPECT_TRUE(said) << result.all();
        EXPECT_EQ(readTree("game"), before);
        EXPECT_EQ(outsideGame(), outside);
        std::printf("%s: exit code %d, named in verification: %s, nothing written: %s\n", what, result.exitCode,
                    said ? "yes" : "no", readTree("game") == before ? "yes" : "no");
    }
    FolderPair pair;
};

TEST_F(UpdateRightsTest, RemovalFromAnImmutableFolderStopsVerification) {
    prepare();
    REQUIRE_FACILITY(lock("game/locked"));
    expectStoppedAt("locked/stale.dll", "Не могу удалить файл!", "removal from an immutable folder");
}

TEST_F(UpdateRightsTest, NewFoldersOnAReadOnlyMountStopVerification) {
    pair.newTree["locked/stale.dll"] = "stale";
    pair.newTree["ro/new/deeper/added.txt"] = "added";
    prepare();
    REQUIRE_FACILITY(readOnly("game/ro"));
    expectStoppedAt("ro/new", "Не могу создать папку!", "new folders on a read-only mount");
}

}  // namespace
