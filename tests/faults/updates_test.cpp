// Real updates through `orvpatch apply`: new folders at several depths, files the update
// removes and the folders they empty, a folder the user's own file keeps, a rename and a
// move across folders. The folder afterwards is NEW plus the user's own files, nothing
// outside it changes, and a second run asks nothing and changes nothing. Kill runs over such
// an update leave every file old or new, and a second run completes.
#include <cstdio>
#include <filesystem>
#include <random>

#include "kill_runs.h"

namespace {

// `tree` with an entry for every folder its files lie in, as readTree lists them.
Tree withFolders(Tree tree) {
    Tree folders;
    for (const auto& [name, content] : tree)
        for (std::size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
             slash = name.find('/', slash + 1))
            folders[name.substr(0, slash + 1)] = "";
    tree.insert(folders.begin(), folders.end());
    return tree;
}

// `tree` with the files of `more` added or put in place.
Tree merged(Tree tree, const Tree& more) {
    for (const auto& [name, content] : more) tree[name] = content;
    return tree;
}

struct UpdateCase {
    const char* what;
    Tree oldTree;
    Tree newTree;
    Tree userFiles;  // in the game folder only: the player's own
};

std::vector<UpdateCase> updateCases() {
    const std::string pak = randomBytes(70000, 1);
    const std::string level = randomBytes(9000, 2);
    return {
        {"new folders at several depths",
         {{"game.exe", "exe"}},
         {{"game.exe", "exe"},
          {"levels/one.map", level},
          {"levels/dlc/two/three/deep.map", "deep"},
          {"lang/ru/texts.dat", "texts"},
          {"lang/ru/empty.dat", ""}},
         {}},
        {"removed files and the folders they empty",
         {{"game.exe", "exe"},
          {"stale.dll", "stale"},
          {"empty.log", ""},
          {"plugins/old/a.dll", "a"},
          {"plugins/old/deeper/b.dll", "b"},
          {"plugins/kept/c.dll", "c"},
          {"plugins/kept/gone.dll", "gone"}},
         {{"game.exe", "exe"}, {"plugins/kept/c.dll", "c"}},
         {}},
        {"a folder the user's own file keeps",
         {{"game.exe", "exe"}, {"mods/stock.mod", "stock"}, {"mods/sub/more.mod", "more"}},
         {{"game.exe", "exe"}},
         {{"mods/sub/my.cfg", "the player's"}, {"saves/slot1.sav", "progress"}}},
        {"a rename",
         {{"data/maps.pak", pak}, {"data/readme.txt", "read me"}},
         {{"data/v2/maps.pak", pak}, {"data/readme.txt", "read me"}},
         {}},
        {"a move across folders",
         {{"a/b/file.bin", pak}, {"a/other.txt", "other"}},
         {{"c/d/e/file.bin", pak + "x"}, {"a/other.txt", "other"}},
         {}},
        {"a folder turned over to new names",
         {{"music/track1.ogg", "one"}, {"music/track2.ogg", "two"}},
         {{"Music2/track1.ogg", "one"}, {"Music2/track3.ogg", "three"}},
         {{"music/playlist.m3u", "the player's"}}},
    };
}

class UpdateTest : public KillRunTest {
protected:
    void prepare(const UpdateCase& c, const std::vector<std::string>& options = {}) {
        std::error_code ignored;
        for (const char* folder : {"old", "new", "game"}) std::filesystem::remove_all(path(folder), ignored);
        writeTree("old", c.oldTree);
        writeTree("new", c.newTree);
        buildPackage("old", "new", "patch.pkg", options);
        writeTree("game", merged(c.oldTree, c.userFiles));
    }
};

TEST_F(UpdateTest, FolderBecomesNewPlusTheUsersFilesAndASecondRunChangesNothing) {
    for (const bool compact : {false, true}) {
        for (const UpdateCase& c : updateCases()) {
            SCOPED_TRACE(std::string(c.what) + (compact ? ", compact" : ""));
            prepare(c, compact ? std::vector<std::string>{"--compact"} : std::vector<std::string>{});
            const Tree outside = outsideGame();
            const Tree expected = withFolders(merged(c.newTree, c.userFiles));
            const ApplyResult first = apply("patch.pkg", "game", false);
            EXPECT_EQ(first.exitCode, 0) << first.all();
            EXPECT_EQ(readTree("game"), expected);
            EXPECT_EQ(outsideGame(), outside);
            // Without --yes any question would be answered no and stop the run.
            const ApplyResult second = apply("patch.pkg", "game", false);
            EXPECT_EQ(second.exitCode, 0) << second.all();
            EXPECT_EQ(second.out.find("Рекомендуется"), std::string::npos) << second.out;
            EXPECT_EQ(readTree("game"), expected);
            std::printf("%s%s: exit codes %d then %d, folder NEW plus the user's files: %s\n", c.what,
                        compact ? " (compact)" : "", first.exitCode, second.exitCode,
                        readTree("game") == expected ? "yes" : "no");
        }
    }
}

TEST_F(UpdateTest, KeepRemovedLeavesTheFilesOnlyOldHas) {
    const UpdateCase c = updateCases()[1];
    prepare(c, {"--keep-removed"});
    const ApplyResult result = apply("patch.pkg", "game", false);
    EXPECT_EQ(result.exitCode, 0) << result.all();
    EXPECT_EQ(readTree("game"), withFolders(merged(c.oldTree, c.newTree)));
}

TEST_F(UpdateTest, RemovedFileTheUserChangedIsAskedAbout) {
    UpdateCase c = updateCases()[1];
    c.userFiles["stale.dll"] = "the player's own build";
    prepare(c);
    const Tree before = readTree("game");
    const ApplyResult refused = apply("patch.pkg", "game", false);
    EXPECT_EQ(refused.exitCode, 3) << refused.all();
    EXPECT_NE(refused.all().find(path("game") + "/stale.dll:\nРазмер файла отличается от оригинального!"),
              std::string::npos)
        << refused.all();
    EXPECT_EQ(readTree("game"), before);
    const ApplyResult waived = apply("patch.pkg", "game", true);
    EXPECT_EQ(waived.exitCode, 0) << waived.all();
    EXPECT_EQ(readTree("game"), withFolders(c.newTree));
}

TEST_F(UpdateTest, FileWhereTheUpdateNeedsAFolderStopsVerification) {
    struct Case {
        const char* userFile;  // stands where the package needs a folder
        const char* named;     // the path the message names
    };
    for (const Case& k : {Case{"levels", "levels"}, Case{"levels/dlc", "levels/dlc"}}) {
        SCOPED_TRACE(k.userFile);
        UpdateCase c = updateCases()[0];
        c.userFiles = {{k.userFile, "the player's"}};
        prepare(c);
        const Tree before = readTree("game");
        const Tree outside = outsideGame();
        const ApplyResult result = apply("patch.pkg", "game", true);
        EXPECT_EQ(result.exitCode, 3) << result.all();
        EXPECT_NE(result.out.find(path("game") + "/" + k.named + ":\n"), std::string::npos) << result.all();
        EXPECT_EQ(readTree("game"), before);
        EXPECT_EQ(outsideGame(), outside);
    }
}

// Files of a size the kill can land inside, moved, removed, added in new folders and changed.
FolderPair movesAndRemovals() {
    FolderPair pair;
    std::mt19937 random(20261224);
    for (int i = 0; i < 48; ++i) {
        const std::size_t size = 64 * 1024 + random() % (300 * 1024);
        const std::string content = randomBytes(size, static_cast<unsigned>(i));
        const std::string n = std::to_string(i);
        switch (i % 4) {
        case 0:  // moved into a new folder
            pair.oldTree["old place/" + n + ".bin"] = content;
            pair.newTree["new place/level " + n + "/" + n + ".bin"] = content;
            break;
        case 1:  // removed, its folder emptied
            pair.oldTree["retired/" + std::to_string(i % 3) + "/" + n + ".bin"] = content;
            break;
        case 2:  // new in a new folder
            pair.newTree["added/deep/" + n + ".bin"] = content;
            break;
        default:  // changed where it is
            pair.oldTree["kept/" + n + ".bin"] = content;
            pair.newTree["kept/" + n + ".bin"] = randomBytes(size, static_cast<unsigned>(i + 500));
            break;
        }
    }
    pair.oldTree = withFolders(pair.oldTree);
    pair.newTree = withFolders(pair.newTree);
    return pair;
}

TEST_F(UpdateTest, KillsDuringAnUpdateWithMovesAndRemovalsLeaveFilesOldOrNew) {
    killPatchPasses(movesAndRemovals(), PackageKind::Full, 30, "update kill runs");
}

}  // namespace
