// Runs of updates that add folders and remove files: a removal is verified like a diff entry
// (its questions and waivers) unless its file is gone already; the patch pass removes it and
// the folders it empties, never one a file of the player's keeps nor the game folder; and a
// run stopped after any step is completed by a second run without a question.
#include <filesystem>
#include <map>

#include "crc/crc32.h"
#include "engine_fixture.h"

namespace {

namespace fs = std::filesystem;

class UpdateRunTest : public EngineTest {
protected:
    static void addNew(package::PackageWriter& writer, const std::string& name, const Bytes& content) {
        writer.addNewFileEntry(name, content.data(), static_cast<std::uint32_t>(content.size()));
    }
};

TEST_F(UpdateRunTest, RemovalIsVerifiedLikeADiffEntryUnlessItsFileIsGone) {
    const Bytes old = bytesOf("old content");
    struct Case {
        const char* what;
        Bytes onDisk;  // empty with `absent`
        bool absent;
        std::vector<int> answers;
        int state;  // after the run
        bool removed;
        const char* firstBox;  // its text after the path and ":\n"; nullptr for none
    };
    const Case cases[] = {
        {"as expected", old, false, {}, 4, true, nullptr},
        {"gone already", {}, true, {}, 4, true, nullptr},
        {"other size, No", bytesOf("the player's own"), false, {platform::kAnswerNo}, 0, false,
         "Размер файла отличается от оригинального!"},
        // The CRC question follows the waived size's, as for a diff entry.
        {"other size, Yes", bytesOf("the player's own"), false, {platform::kAnswerYes, platform::kAnswerYes}, 4, true,
         "Размер файла отличается от оригинального!"},
        {"other content, No", bytesOf("OLD CONTENT"), false, {platform::kAnswerNo}, 0, false, "Не совпадает CRC!"},
        {"other content, Yes", bytesOf("OLD CONTENT"), false, {platform::kAnswerYes}, 4, true, "Не совпадает CRC!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path("data"));
        if (!c.absent) {
            makeFolder("data");
            writeFile("data/stale.dll", c.onDisk);
        }
        writeFile("kept.txt", bytesOf("kept"));
        package::PackageWriter writer = newPackage();
        addRemoval(writer, "\\data\\stale.dll", old);
        host.boxes.clear();
        host.answers.assign(c.answers.begin(), c.answers.end());
        run(writer);
        EXPECT_EQ(patch->getProcess(), c.state);
        EXPECT_EQ(patch->getFailedCount(), 0u);
        EXPECT_EQ(exists("data/stale.dll"), !c.removed);
        // The folder the removal emptied goes with it.
        EXPECT_EQ(exists("data"), !c.removed);
        EXPECT_EQ(readFile("kept.txt"), bytesOf("kept"));
        if (c.firstBox) {
            ASSERT_FALSE(host.boxes.empty());
            EXPECT_EQ(host.boxes[0].text.rfind(root + "\\data\\stale.dll:\n" + c.firstBox, 0), 0u) << host.boxes[0].text;
        } else {
            EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
        }
    }
}

TEST_F(UpdateRunTest, EmptiedFoldersGoDeepestFirstButNotOneThePlayerFillsNorTheGameFolder) {
    const Tree before = {
        {"top.dll", bytesOf("top")},
        {"a/b/c/deep.dat", bytesOf("deep")},
        {"a/b/other.dat", bytesOf("other")},
        {"a/b/c2/", {}},  // an empty folder of the player's keeps a/b
        {"mods/stock.mod", bytesOf("stock")},
        {"mods/my.cfg", bytesOf("the player's")},
    };
    writeTree(before);
    package::PackageWriter writer = newPackage();
    addRemoval(writer, "\\a\\b\\c\\deep.dat", bytesOf("deep"));
    addRemoval(writer, "\\a\\b\\other.dat", bytesOf("other"));
    addRemoval(writer, "\\mods\\stock.mod", bytesOf("stock"));
    addRemoval(writer, "\\top.dll", bytesOf("top"));
    run(writer);
    EXPECT_EQ(patch->getProcess(), 4);
    EXPECT_TRUE(host.boxes.empty());
    const Tree expected = {{"a/", {}}, {"a/b/", {}}, {"a/b/c2/", {}}, {"mods/", {}}, {"mods/my.cfg", bytesOf("the player's")}};
    EXPECT_EQ(readTree(), expected);
    EXPECT_TRUE(fs::is_directory(root));
}

TEST_F(UpdateRunTest, FoldersOnTheWayAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        const char* entry;  // a new file's name
        const char* named;  // the path the box names
        const char* text;
    };
    const Case cases[] = {
        {"a file where a folder must be", "\\levels\\dlc\\map.dat", "\\levels",
         "Это файл, а патчу нужна папка с этим именем!"},
        {"a link on the way", "\\linked\\new\\map.dat", "\\linked", "Это символическая ссылка: патч не заменяет ссылки!"},
    };
    makeFolder("outside");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path("game"));
        makeFolder("game");
        writeFile("game/first.dat", bytesOf("old"));
        writeFile("game/levels", bytesOf("the player's"));
        fs::create_directory_symlink(path("outside"), path("game/linked"));
        package::PackageWriter writer = newPackage();
        addDiff(writer, "\\first.dat", bytesOf("old"), bytesOf("new"));
        addNew(writer, c.entry, bytesOf("map"));
        start(writer);
        host.boxes.clear();
        ASSERT_TRUE(patch->check((root + "/game").c_str()));
        runToEnd();
        EXPECT_EQ(patch->getProcess(), 0);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, root + "/game" + c.named + ":\n" + c.text);
        EXPECT_EQ(readFile("game/first.dat"), bytesOf("old"));
        EXPECT_TRUE(fs::is_empty(path("outside")));
    }
}

// Kills between any two steps of the patch pass: the run is dropped where it stands (its
// temporary file kept, as a kill leaves it), and a second run must bring the folder to NEW,
// also where a moved file is new already and its source removed.
TEST_F(UpdateRunTest, ASecondRunAfterAStopAtEveryStepCompletesTheUpdate) {
    const Bytes map = bytesOf("a map moved to a new folder, long enough to span steps");
    const Bytes archive = pattern(200, 5);
    const Bytes firstPart(archive.begin(), archive.begin() + 120);
    const Bytes secondPart(archive.begin() + 120, archive.end());
    const Tree oldTree = {
        {"data/", {}},
        {"data/maps.pak", map},
        {"data/archive.pak", archive},
        {"data/readme.txt", bytesOf("read me")},
        {"plugins/", {}},
        {"plugins/old/", {}},
        {"plugins/old/a.dll", bytesOf("plugin a, removed with its folder")},
        {"plugins/old/deeper/", {}},
        {"plugins/old/deeper/b.dll", bytesOf("plugin b")},
        {"stale.txt", {}},
    };
    const Tree newTree = {
        {"data/", {}},
        {"data/v2/", {}},
        {"data/v2/maps.pak", map},
        {"data/readme.txt", bytesOf("read me")},
        {"data/part1.pak", firstPart},
        {"data/part2.pak", secondPart},
        {"levels/", {}},
        {"levels/dlc/", {}},
        {"levels/dlc/one/", {}},
        {"levels/dlc/one/level.map", bytesOf("a level in folders the old version lacks")},
    };
    const auto package = [&] {
        package::PackageWriter writer = newPackage();
        // Moved and split: the sources go only once every entry that reads them is done.
        addSourceDelta(writer, "\\data\\v2\\maps.pak", {}, "\\data\\maps.pak", map, map);
        addSourceDelta(writer, "\\data\\part1.pak", {}, "\\data\\archive.pak", archive, firstPart);
        addNew(writer, "\\levels\\dlc\\one\\level.map", newTree.at("levels/dlc/one/level.map"));
        addSourceDelta(writer, "\\data\\part2.pak", {}, "\\data\\archive.pak", archive, secondPart);
        addRemoval(writer, "\\data\\archive.pak", archive);
        addRemoval(writer, "\\data\\maps.pak", map);
        addRemoval(writer, "\\plugins\\old\\a.dll", oldTree.at("plugins/old/a.dll"));
        addRemoval(writer, "\\plugins\\old\\deeper\\b.dll", oldTree.at("plugins/old/deeper/b.dll"));
        addRemoval(writer, "\\stale.txt", {});
        return writer;
    }();
    limits.chunkBytes = 16;
    int steps = 0;
    for (int stopAfter = 0;; ++stopAfter) {
        SCOPED_TRACE("stopped after step " + std::to_string(stopAfter));
        fs::remove_all(root);
        fs::create_directory(root);
        writeTree(oldTree);
        start(package);
        ASSERT_TRUE(patch->check(root.c_str()));
        runPass();
        ASSERT_EQ(patch->getProcess(), 3);
        for (steps = 0; steps < stopAfter && patch->getProcess() == 3; ++steps) patch->check("");
        const bool finished = patch->getProcess() == 4;
        // What a kill leaves: the temporary file of the file in progress.
        Tree temporary;
        for (const auto& [name, content] : readTree())
            if (isTemporaryName(name)) temporary[name] = content;
        patch.reset();
        writeTree(temporary);

        start(package);
        host.boxes.clear();
        ASSERT_TRUE(patch->check(root.c_str()));
        runToEnd();
        EXPECT_EQ(patch->getProcess(), 4);
        EXPECT_EQ(patch->getFailedCount(), 0u);
        EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
        EXPECT_EQ(readTree(), newTree);
        if (finished) break;
    }
    EXPECT_GT(steps, 6) << "the pass should take a step or more per entry";
}

}  // namespace
