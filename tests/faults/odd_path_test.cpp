// Game folders that are not what the package expects: a directory where a file should be, a
// folder that vanishes while the run waits for an answer, names with blanks, and full paths
// at and just past the engine's 255 characters. Each gives a clear message or a clean run;
// nothing is written outside the folder and nothing is torn.
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <thread>

#include "fault_fixture.h"

namespace {

namespace fs = std::filesystem;

const char kCannotOpen[] = "Не могу открыть файл!";
const char kCannotRead[] = "Не могу прочитать файл!";
const char kCannotWrite[] = "Не могу записать файл!";
const char kTooLong[] = "Слишком длинный путь к файлу (больше 255 знаков)!";

class OddPathTest : public FaultTest {
protected:
    void makePackage(const FolderPair& folders) {
        pair = folders;
        std::error_code ignored;
        for (const char* folder : {"old", "new", "game"}) fs::remove_all(path(folder), ignored);
        writeTree("old", pair.oldTree);
        writeTree("new", pair.newTree);
        buildPackage("old", "new", "patch.pkg");
    }
    // The engine's message for `name` ("sub/file") in the game folder `game`, as apply shows it.
    std::string message(const std::string& game, const std::string& name, const char* text) const {
        return path(game) + "/" + name + ":\n" + text;
    }
    FolderPair pair;
};

TEST_F(OddPathTest, DirectoryWhereAFileShouldBe) {
    struct Case {
        const char* what;
        bool diffEntry;  // else a new-file entry
        int exitCode;
        const char* text;
    };
    const Case cases[] = {
        {"diff entry", true, 3, kCannotRead},
        // Of the checked kind, what stands at a new file's place is looked at too.
        {"new-file entry", false, 3, kCannotRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderPair folders;
        if (c.diffEntry) folders.oldTree["thing"] = "old thing";
        folders.newTree["thing"] = "new thing, longer";
        folders.oldTree["other.txt"] = "other, old";
        folders.newTree["other.txt"] = "other, new";
        makePackage(folders);
        Tree game = pair.oldTree;
        game.erase("thing");
        game["thing/"] = "";
        game["thing/inside.txt"] = "kept";
        writeTree("game", game);
        const Tree outside = outsideGame();

        const ApplyResult result = apply("patch.pkg", "game");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.all();
        EXPECT_NE(result.out.find(message("game", "thing", c.text)), std::string::npos) << result.all();
        Tree expected = game;
        if (c.exitCode == 2) expected["other.txt"] = pair.newTree.at("other.txt");
        EXPECT_EQ(readTree("game"), expected);
        EXPECT_EQ(outsideGame(), outside);
        std::printf("directory in the way of a %s: exit code %d, folder as expected: %s\n", c.what,
                    result.exitCode, readTree("game") == expected ? "yes" : "no");
    }
}

TEST_F(OddPathTest, FolderThatVanishesWhileTheRunWaits) {
    // The first file differs, so verification asks; while it waits, "sub" is removed. A diff
    // entry's file is then gone; a new file is written in the folder made again (the waived
    // first file misses its new CRC and is left as it was).
    struct Case {
        const char* what;
        bool diffEntry;  // the entry in "sub" is a diff entry, else a new-file entry
        int exitCode;
        const char* text;  // nullptr: no message
    };
    const Case cases[] = {
        {"diff entry in it", true, 3, kCannotOpen},
        {"new-file entry in it", false, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderPair folders;
        folders.oldTree = {{"a question.txt", "asked about"}, {"sub/", ""}, {"sub/kept.txt", "same"}};
        folders.newTree = folders.oldTree;
        folders.newTree["a question.txt"] = "asked about, then patched";
        if (c.diffEntry) folders.oldTree["sub/file.txt"] = "in sub, old";
        folders.newTree["sub/file.txt"] = "in sub, new";
        makePackage(folders);
        writeTree("game", pair.oldTree);
        writeFile("game/a question.txt", "not the expected version");
        const Tree outside = outsideGame();

        ChildOptions options = applyOptions("patch.pkg", "game", false);
        options.inputPipe = true;
        ChildProcess child(options);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (child.err().find("yes/no") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(child.err().find("yes/no"), std::string::npos) << "no question was asked:\n" << child.err();
        fs::remove_all(path("game/sub"));
        child.writeInput("y\ny\n");
        child.closeInput();
        const int code = child.wait();
        const std::string out = child.out();

        EXPECT_EQ(code, c.exitCode) << out << child.err();
        if (c.text) {
            EXPECT_NE(out.find(message("game", "sub/file.txt", c.text)), std::string::npos) << out;
        }
        const Tree after = readTree("game");
        Tree expected = {{"a question.txt", "not the expected version"}};
        if (!c.diffEntry) expected.insert({{"sub/", ""}, {"sub/file.txt", pair.newTree.at("sub/file.txt")}});
        EXPECT_EQ(after, expected) << "a folder made for nothing, or a temporary file left behind";
        EXPECT_EQ(outsideGame(), outside);
        std::printf("folder vanished, %s: exit code %d, folder as expected: %s\n", c.what, code,
                    after == expected ? "yes" : "no");
    }
}

TEST_F(OddPathTest, NamesWithBlanks) {
    FolderPair folders;
    folders.oldTree = {{"with blank/", ""}, {"with blank/file name.txt", "old"}, {" leading.txt", "old"},
                       {"two  blanks.dat", randomBytes(5000, 3)}};
    folders.newTree = folders.oldTree;
    folders.newTree["with blank/file name.txt"] = "new and longer";
    folders.newTree[" leading.txt"] = "new";
    folders.newTree["two  blanks.dat"] = randomBytes(4000, 4);
    folders.newTree["with blank/added one.txt"] = "added";
    makePackage(folders);
    writeTree("game", pair.oldTree);
    const Tree outside = outsideGame();
    const ApplyResult result = apply("patch.pkg", "game");
    EXPECT_EQ(result.exitCode, 0) << result.all();
    EXPECT_EQ(readTree("game"), pair.newTree);
    EXPECT_EQ(outsideGame(), outside);
    std::printf("names with blanks: exit code %d, folder equals NEW: %s\n", result.exitCode,
                readTree("game") == pair.newTree ? "yes" : "no");
}

TEST_F(OddPathTest, FullPathsAtAndPastTheLimit) {
    // One diff entry whose name is "\" and 100 characters; the game folder is made long
    // enough that the full path has exactly `length` characters.
    const std::string name(100, 'n');
    FolderPair folders;
    folders.oldTree[name] = "old content";
    folders.newTree[name] = "new content, longer";
    makePackage(folders);
    struct Case {
        std::size_t length;
        int exitCode;
    };
    for (const Case c : {Case{255, 0}, Case{256, 3}}) {
        SCOPED_TRACE(c.length);
        const std::size_t folderLength = c.length - name.size() - 1;
        const std::string prefix = path("g");
        ASSERT_LT(prefix.size() + 1, folderLength);
        const std::string game = "g" + std::string(folderLength - prefix.size(), 'x');  // relative to root
        ASSERT_EQ(path(game).size(), folderLength);
        writeTree(game, pair.oldTree);
        const Tree outside = readTree("", game);

        const ApplyResult result = apply("patch.pkg", game);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.all();
        const Tree expected = c.exitCode == 0 ? pair.newTree : pair.oldTree;
        EXPECT_EQ(readTree(game), expected);
        if (c.exitCode != 0) {
            // The message shows as much of the path as fits, then says why.
            const std::string shown = (path(game) + "/" + name).substr(0, 255);
            EXPECT_NE(result.out.find(shown + "...:\n" + kTooLong), std::string::npos) << result.all();
        }
        EXPECT_EQ(readTree("", game), outside);
        std::printf("full path of %zu characters: exit code %d, folder as expected: %s\n", c.length,
                    result.exitCode, readTree(game) == expected ? "yes" : "no");
    }
}

}  // namespace
