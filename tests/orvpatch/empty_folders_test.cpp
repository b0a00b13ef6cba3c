// Empty folders of NEW_DIR: build writes a folder entry for each one the game folder may lack
// or a removal would empty, says what it did with them, and apply leaves every folder of NEW
// in the game folder.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "orvpatch_fixture.h"

namespace {

namespace fs = std::filesystem;

// Every folder below `root`, relative, '/' between names.
std::set<std::string> foldersIn(const std::string& root) {
    // A set, because the order in which a directory is walked is not specified and the test
    // compares the whole result.
    std::set<std::string> folders;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_directory()) folders.insert(item.path().lexically_relative(root).generic_string());
    return folders;
}

class EmptyFolders : public OrvpatchTest {};

}  // namespace

TEST_F(EmptyFolders, EveryFolderOfNewIsThereAfterApply) {
    struct Case {
        const char* what;
        Tree oldTree;
        // Folders made in OLD besides those its files need; they stay empty.
        std::vector<std::string> oldFolders;
        Tree newTree;
        std::vector<std::string> newFolders;  // created empty
        std::vector<std::string> extra;  // build options
        // Looked for as a part of stdout, so some rows give the full line with its end and others
        // only the start.
        const char* said;  // on stdout; nullptr: no line about empty folders
        // The complete set, parents included: a folder that should not be there fails the row as
        // much as a missing one.
        std::set<std::string> after;  // the game folder's folders
        // Can be lower than the number of folders made: one entry for data/user/maps brings its
        // two parents with it, and a folder that OLD has and no removal empties needs none.
        int folderEntries;
    };
    const std::vector<Case> cases = {
        {"a saved game's folder emptied and a new one", {{"saves/default.sav", "default"}, {"a.txt", "old"}}, {},
         {{"a.txt", "new"}}, {"saves", "screenshots"}, {},
         "empty folders in NEW_DIR: 2 written as folder entries, which the installer makes (installers made before "
         "folder entries refuse this package)\n",
         {"saves", "screenshots"}, 2},
        {"the same, compact", {{"saves/default.sav", "default"}, {"a.txt", "old"}}, {}, {{"a.txt", "new"}},
         {"saves", "screenshots"}, {"--compact"}, "empty folders in NEW_DIR: 2 written as folder entries",
         {"saves", "screenshots"}, 2},
        {"a deep empty folder: one entry makes its parents", {{"a.txt", "old"}}, {}, {{"a.txt", "new"}},
         {"data/user/maps"}, {}, "empty folders in NEW_DIR: 1 written as folder entries", {"data", "data/user",
         "data/user/maps"}, 1},
        {"an empty folder OLD has too", {{"a.txt", "old"}}, {"logs"}, {{"a.txt", "new"}}, {"logs"}, {},
         "empty folders in NEW_DIR: 1 left out, as OLD_DIR has them and no removal empties them\n", {"logs"}, 0},
        {"one of each", {{"a.txt", "old"}}, {"logs"}, {{"a.txt", "new"}}, {"logs", "saves"}, {},
         "empty folders in NEW_DIR: 1 written as folder entries, which the installer makes (installers made before "
         "folder entries refuse this package); 1 left out, as OLD_DIR has them and no removal empties them\n",
         {"logs", "saves"}, 1},
        {"its files kept by --keep-removed", {{"saves/default.sav", "default"}, {"a.txt", "old"}}, {},
         {{"a.txt", "new"}}, {"saves"}, {"--keep-removed"}, "empty folders in NEW_DIR: 1 left out", {"saves"}, 0},
        {"no empty folder", {{"a.txt", "old"}}, {}, {{"a.txt", "new"}, {"d/b.txt", "b"}}, {}, {}, nullptr, {"d"}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string at = path("case" + std::to_string(i) + "/");
        writeTree(at + "old", c.oldTree);
        // create_directories makes missing parents too and accepts a folder that already exists,
        // so a row may name a nested path such as data/user/maps.
        for (const std::string& folder : c.oldFolders) fs::create_directories(at + "old/" + folder);
        writeTree(at + "new", c.newTree);
        for (const std::string& folder : c.newFolders) fs::create_directories(at + "new/" + folder);
        const RunResult built = build(at + "old", at + "new", at + "p.pkg", c.extra);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        if (c.said)
            EXPECT_NE(built.out.find(c.said), std::string::npos) << built.out;
        else
            EXPECT_EQ(built.out.find("empty folders"), std::string::npos) << built.out;
        const RunResult listed = run({"inspect", at + "p.pkg", "--json"});
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        // The comma after the number makes the match exact: a count of 1 is not found in 10.
        EXPECT_NE(listed.out.find("\"folder\": " + std::to_string(c.folderEntries) + ","), std::string::npos)
            << listed.out;
        // The game folder starts as a copy of OLD, the state the package was built for, and apply
        // changes the copy alone.
        copyTree(at + "old", at + "game");
        const RunResult applied = run({"apply", at + "p.pkg", at + "game"});
        ASSERT_EQ(applied.exitCode, 0) << applied.out << applied.err;
        // In the first row the only file in saves is removed by the package, and yet the folder
        // has to be there afterwards.
        EXPECT_EQ(foldersIn(at + "game"), c.after);
    }
}
