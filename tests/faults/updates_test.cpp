// Real updates through `orvpatch apply`: new folders at several depths, files the update
// removes and the folders they empty, a folder the user's own file keeps, a rename and a
// move across folders. The folder afterwards is NEW plus the user's own files, nothing
// outside it changes, and a second run asks nothing and changes nothing. Kill runs over such
// an update leave every file old or new, and a second run completes.
#include <cstdio>
#include <filesystem>
#include <random>

#include "check/package_validation.h"
#include "format/package.h"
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

FolderPair withFolders(FolderPair pair) {
    return {withFolders(std::move(pair.oldTree)), withFolders(std::move(pair.newTree))};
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
    int otherSources = 0;  // entries of the compact package that copy from another old file
};

std::vector<UpdateCase> updateCases() {
    const std::string pak = randomBytes(70000, 1);
    const std::string level = randomBytes(9000, 2);
    const std::string other = randomBytes(50000, 3);
    std::string edited = pak;
    edited[30000] = static_cast<char>(edited[30000] ^ 1);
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
         {},
         1},
        {"a move across folders",
         {{"a/b/file.bin", pak}, {"a/other.txt", "other"}},
         {{"c/d/e/file.bin", pak + "x"}, {"a/other.txt", "other"}},
         {},
         1},
        {"a split",
         {{"data/all.pak", pak + other}},
         {{"data/all-1.pak", pak}, {"data/all-2.pak", other}},
         {},
         2},
        // One side of a cycle cannot come first: it is stored without the other's file.
        {"a swap", {{"a.bin", pak}, {"b.bin", other}}, {{"a.bin", other}, {"b.bin", pak}}, {}, 1},
        {"a chain of renames", {{"1.pak", pak}, {"2.pak", other}}, {{"2.pak", pak}, {"3.pak", other}}, {}, 2},
        {"a copy of a file the update also changes",
         {{"base.pak", pak}},
         {{"base.pak", edited}, {"copy/base.pak", pak}},
         {},
         1},
        {"nested new folders with a move into them",
         {{"data/level.pak", pak}, {"game.exe", "exe"}},
         {{"dlc/one/two/level.pak", edited}, {"dlc/one/readme.txt", "dlc"}, {"game.exe", "exe"}},
         {{"data/my.cfg", "the player's"}},
         1},
        {"a folder turned over to new names",
         {{"music/track1.ogg", "one"}, {"music/track2.ogg", "two"}},
         {{"Music2/track1.ogg", "one"}, {"Music2/track3.ogg", "three"}},
         {{"music/playlist.m3u", "the player's"}}},
    };
}

// Entries of `package` that copy from another old file.
int otherSourceEntries(const std::string& image) {
    package::Index index;
    if (!package::validate(reinterpret_cast<const unsigned char*>(image.data()), image.size(), &index).valid) return -1;
    int count = 0;
    for (std::uint32_t i = 0; i < index.entryCount(); ++i) count += index.entry(i).hasSource();
    return count;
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
            EXPECT_EQ(otherSourceEntries(readFile("patch.pkg")), compact ? c.otherSources : 0);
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

TEST_F(UpdateTest, SourceTheUserChangedIsAskedAboutByItsName) {
    const UpdateCase rename = updateCases()[3];
    struct Case {
        const char* what;
        std::string content;  // the player's own data/maps.pak
        const char* question;
    };
    const std::string pak = rename.oldTree.at("data/maps.pak");
    std::string flipped = pak;
    flipped[100] = static_cast<char>(flipped[100] ^ 1);
    for (const Case& k : {Case{"same size", flipped, "/data/maps.pak:\nНе совпадает CRC!"},
                          Case{"shorter", pak.substr(0, 1000), "/data/maps.pak:\nРазмер файла отличается"}}) {
        SCOPED_TRACE(k.what);
        UpdateCase c = rename;
        c.userFiles["data/maps.pak"] = k.content;
        prepare(c, {"--compact"});
        ASSERT_EQ(otherSourceEntries(readFile("patch.pkg")), 1);
        const Tree before = readTree("game");
        const Tree outside = outsideGame();
        const ApplyResult refused = apply("patch.pkg", "game", false);
        EXPECT_EQ(refused.exitCode, 3) << refused.all();
        EXPECT_NE(refused.all().find(path("game") + k.question), std::string::npos) << refused.all();
        EXPECT_EQ(readTree("game"), before);
        // Waived, the copy of the player's file is not the new version: it is not written.
        const ApplyResult waived = apply("patch.pkg", "game", true);
        EXPECT_EQ(waived.exitCode, 2) << waived.all();
        EXPECT_NE(waived.all().find(path("game") + "/data/v2/maps.pak:\nCRC нового файла не совпадает"),
                  std::string::npos)
            << waived.all();
        EXPECT_EQ(readTree("game").count("data/v2/maps.pak"), 0u);
        EXPECT_EQ(outsideGame(), outside);
    }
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
    return withFolders(pair);
}

TEST_F(UpdateTest, KillsDuringAnUpdateWithMovesAndRemovalsLeaveFilesOldOrNew) {
    killPatchPasses(movesAndRemovals(), PackageKind::Full, 30, "update kill runs");
}

// Files that copy from other old files: moved (some edited), split, swapped in pairs, renamed
// in a chain, and removed; every entry of the compact package but a swap's cut side is small.
FolderPair renamesSplitsAndSwaps() {
    FolderPair pair;
    for (int i = 0; i < 40; ++i) {
        const std::string content = randomBytes(256 * 1024 + 4096 * static_cast<std::size_t>(i), static_cast<unsigned>(i));
        const std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:  // moved into a new folder, some of it edited
            pair.oldTree["old place/" + n + ".bin"] = content;
            pair.newTree["new place/level " + n + "/" + n + ".bin"] =
                content.substr(0, 1000) + "edit" + content.substr(1000);
            break;
        case 1:  // split in two
            pair.oldTree["archives/" + n + ".pak"] = content;
            pair.newTree["archives/" + n + "-1.pak"] = content.substr(0, content.size() / 2);
            pair.newTree["archives/" + n + "-2.pak"] = content.substr(content.size() / 2);
            break;
        case 2:  // swapped with the next: the smaller one is stored whole
            pair.oldTree["swap/" + n + ".dat"] = content;
            pair.newTree["swap/" + std::to_string(i + 1) + ".dat"] = content;
            break;
        case 3:
            pair.oldTree["swap/" + n + ".dat"] = content.substr(0, 4096);
            pair.newTree["swap/" + std::to_string(i - 1) + ".dat"] = content.substr(0, 4096);
            break;
        default:  // renamed along a chain: 4 -> 9 -> 14 ...
            pair.oldTree["chain/" + n + ".pak"] = content;
            pair.newTree["chain/" + std::to_string(i + 5) + ".pak"] = content;
            break;
        }
    }
    return withFolders(pair);
}

TEST_F(UpdateTest, KillsDuringAnUpdateThatCopiesFromOtherFilesLeaveFilesOldOrNew) {
    killPatchPasses(renamesSplitsAndSwaps(), PackageKind::Compact, 30, "kill runs over renames, splits and swaps");
}

}  // namespace
