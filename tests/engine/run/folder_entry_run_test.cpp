// Runs with folder entries: verification refuses a file (or link) at the folder's name or on its
// way before anything is written; the patch pass makes the folder with those above it, a folder
// already there being fine; and no removal takes away a folder the new version has, a folder
// entry's or one on the way of a file it writes, however empty the removal leaves it.
#include <cstring>
#include <filesystem>

#include "check/package_validation.h"
#include "engine_fixture.h"
#include "run/new_folders.h"

namespace {

namespace fs = std::filesystem;

class FolderEntryRun : public EngineTest {};

TEST_F(FolderEntryRun, FoldersOfTheNewVersionExistAfterTheRun) {
    struct Case {
        const char* what;
        Tree before;
        void (*entries)(package::PackageWriter&);
        Tree after;
    };
    const Case cases[] = {
        {"the saved game's folder emptied and a new empty one",
         {{"saves/default.sav", bytesOf("default")}, {"game.exe", bytesOf("exe")}},
         [](package::PackageWriter& w) {
             w.addFolderEntry("\\saves");
             w.addFolderEntry("\\screenshots");
             w.addRemovalEntry("\\saves\\default.sav", 7, crcOf(bytesOf("default")));
         },
         {{"game.exe", bytesOf("exe")}, {"saves/", {}}, {"screenshots/", {}}}},
        {"a deep folder, its parents made too",
         {},
         [](package::PackageWriter& w) { w.addFolderEntry("\\data\\user\\maps"); },
         {{"data/", {}}, {"data/user/", {}}, {"data/user/maps/", {}}}},
        {"a folder already there, with the player's files",
         {{"saves/my.sav", bytesOf("mine")}},
         [](package::PackageWriter& w) { w.addFolderEntry("\\saves"); },
         {{"saves/", {}}, {"saves/my.sav", bytesOf("mine")}}},
        {"a removal inside a deep folder entry keeps every folder above it",
         {{"a/b/c/old.dat", bytesOf("old")}},
         [](package::PackageWriter& w) {
             w.addFolderEntry("\\a\\b\\c");
             w.addRemovalEntry("\\a\\b\\c\\old.dat", 3, crcOf(bytesOf("old")));
         },
         {{"a/", {}}, {"a/b/", {}}, {"a/b/c/", {}}}},
        // Without an entry that keeps it, the emptied folder goes, as ever.
        {"a removal alone",
         {{"saves/default.sav", bytesOf("default")}},
         [](package::PackageWriter& w) { w.addRemovalEntry("\\saves\\default.sav", 7, crcOf(bytesOf("default"))); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directory(root);
        writeTree(c.before);
        package::PackageWriter writer = newPackage();
        c.entries(writer);
        host.boxes.clear();
        run(writer);
        EXPECT_EQ(patch->getProcess(), 4);
        EXPECT_EQ(patch->getFailedCount(), 0u);
        EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
        EXPECT_EQ(readTree(), c.after);
    }
}

// The folder of a file whose write failed is one of the new version too: the removal beside it
// leaves it. (A package with a folder `.~pt` on an entry's way writes its temporary files beside
// their files, so that no temporary folder keeps the folder filled meanwhile.)
TEST_F(FolderEntryRun, AFailedFileKeepsItsFolderFromARemoval) {
    writeTree({{"data/old.dat", bytesOf("old")}});
    package::PackageWriter writer = newPackage();
    writer.addCheckedEntry("\\data\\new.dat", 0, 0, 1, {{0, bytesOf("n")}}, 0xBADu);  // a wrong new CRC
    writer.addNewFileEntry("\\mods\\.~pt\\x", reinterpret_cast<const unsigned char*>("x"), 1);
    writer.addRemovalEntry("\\data\\old.dat", 3, crcOf(bytesOf("old")));
    run(writer);
    EXPECT_EQ(patch->getProcess(), 4);
    EXPECT_EQ(patch->getFailedCount(), 1u);
    const Tree expected = {{"data/", {}}, {"mods/", {}}, {"mods/.~pt/", {}}, {"mods/.~pt/x", bytesOf("x")}};
    EXPECT_EQ(readTree(), expected);
}

// Which folders count as the new version's: a folder entry's, and each on the way of an entry
// that is not a removal, in any letter case; not a removal's, nor a file's own name.
TEST(NewFolders, FolderEntriesAndTheFoldersOfEveryEntryButRemovals) {
    package::PackageWriter writer("t", "k", "v");
    writer.addNewFileEntry("\\data\\maps\\level.map", reinterpret_cast<const unsigned char*>("m"), 1);
    writer.addFolderEntry("\\saves");
    writer.addFolderEntry("\\shots\\2027");
    writer.addNewFileEntry("\\data!\\x", reinterpret_cast<const unsigned char*>("x"), 1);
    writer.addRemovalEntry("\\old\\gone.dat", 1, 0);
    writer.addRemovalEntry("\\saves\\default.sav", 1, 0);
    const Bytes image = writer.image();
    package::Index index;
    ASSERT_TRUE(package::validate(image.data(), image.size(), &index).valid);
    const struct {
        const char* folder;
        bool kept;
    } cases[] = {
        {"\\data", true},   {"\\DATA\\Maps", true},   {"\\saves", true},     {"\\Shots", true},
        {"\\shots\\2027", true}, {"\\data!", true},   {"\\old", false},      {"\\dat", false},
        {"\\data\\maps\\level.map", false},        {"\\saves\\default.sav", false}, {"\\sav", false},
        {"\\shots\\202", false}, {"\\zzz", false},
    };
    NewFolders folders;
    for (const auto& c : cases) EXPECT_EQ(folders.has(index, c.folder, std::strlen(c.folder)), c.kept) << c.folder;
    // Only the first `length` characters count.
    EXPECT_TRUE(folders.has(index, "\\saves\\default.sav", 6));
}

TEST_F(FolderEntryRun, AFileOrALinkInTheWayStopsVerification) {
    struct Case {
        const char* what;
        const char* folder;  // the folder entry's name
        const char* named;  // what the box names
        const char* text;
    };
    const Case cases[] = {
        {"a file at its name", "\\saves", "\\saves", "Это файл, а патчу нужна папка с этим именем!"},
        {"a file on its way", "\\saves\\slot1", "\\saves", "Это файл, а патчу нужна папка с этим именем!"},
        {"a link at its name", "\\linked", "\\linked", "Это символическая ссылка: патч не заменяет ссылки!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directory(root);
        writeFile("first.dat", bytesOf("old"));
        writeFile("saves", bytesOf("the player's"));
        fs::create_directory(path("outside"));
        fs::create_directory_symlink(path("outside"), path("linked"));
        package::PackageWriter writer = newPackage();
        addDiff(writer, "\\first.dat", bytesOf("old"), bytesOf("new"));
        writer.addFolderEntry(c.folder);
        host.boxes.clear();
        run(writer);
        EXPECT_EQ(patch->getProcess(), 0);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, root + c.named + ":\n" + c.text);
        EXPECT_EQ(readFile("first.dat"), bytesOf("old"));
        EXPECT_EQ(readFile("saves"), bytesOf("the player's"));
        EXPECT_TRUE(fs::is_empty(path("outside")));
    }
}

// A folder entry whose folder is missing changes the game folder: with the changes not yet
// allowed it waits, and refused changes leave nothing made.
TEST_F(FolderEntryRun, AMissingFolderWaitsForTheChangesToBeAllowed) {
    package::PackageWriter writer = newPackage();
    writer.addFolderEntry("\\saves\\slot1");
    start(writer);
    patch->askBeforeChanges();
    ASSERT_TRUE(patch->check(root.c_str()));
    bool asked = false;
    for (int calls = 0; patch->getProcess() != 0 && patch->getProcess() != 4 && calls < 1000; ++calls) {
        patch->check("");
        if (!patch->asksForChanges()) continue;
        asked = true;
        patch->refuseChanges();
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(patch->getProcess(), 0);
    EXPECT_FALSE(exists("saves"));
}

}  // namespace
