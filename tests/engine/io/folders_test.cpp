// The folders on a game file's path: looked at without a change, made at any depth, never
// through a link or past a file that stands where a folder must; and removals that leave a
// folder the user's files still fill, and everything behind a link, as it was.
#include <filesystem>

#include "engine_fixture.h"
#include "format/win1251.h"
#include "io/folders.h"

namespace {

// The tests pass platform calls a whole path together with the length of its game-folder part. The
// calls answer with a state and set `at` to the length of the path's beginning that names the
// folder or file concerned.
class FoldersTest : public EngineTest {
protected:
    // The engine's path of the file `relative` ('/' between names) in the folder "game".
    std::string enginePath(const std::string& relative) const {
        std::string engine = game() + "\\" + relative;
        // The loop starts after the game folder, so the host's own separators in the root stay as
        // they are. With a root of "/t", "lvl/new" becomes "/t/game\lvl\new".
        for (std::size_t i = game().size(); i < engine.size(); ++i)
            if (engine[i] == '/') engine[i] = '\\';
        return engine;
    }
    std::string game() const { return root + "/game"; }
};

// Names instead of enum values make a failed comparison readable.
const char* stateName(platform::FolderState state) {
    switch (state) {
    case platform::FolderState::ready:
        return "ready";
    case platform::FolderState::missing:
        return "missing";
    case platform::FolderState::notAFolder:
        return "notAFolder";
    case platform::FolderState::link:
        return "link";
    default:
        return "failed";
    }
}

// Each case looks first and creates second on the same tree, so the look's answer can be compared
// with what creating then does. Only a missing folder may change its state between the two; a file
// or a link in the way gives the same answer twice.
TEST_F(FoldersTest, FoldersAreLookedAtThenMadeAtEveryDepthButNotPastAFileOrALink) {
    struct Case {
        const char* file;             // what the entry writes
        const char* existing;         // folder made before, or nullptr
        platform::FolderState check;  // what the look finds
        const char* namedFolder;      // the folder it names ("" when ready)
        platform::FolderState made;   // what creating ends in
    };
    using S = platform::FolderState;
    // The folder named is the first one that stops the walk, not the deepest one wanted. For
    // "lvl/new/deeper/f.dat" with "lvl" present, that is "lvl\new", though "deeper" is missing as
    // well.
    const Case cases[] = {
        {"top.dat", nullptr, S::ready, "", S::ready},
        {"there/f.dat", "there", S::ready, "", S::ready},
        {"one/f.dat", nullptr, S::missing, "one", S::ready},
        {"lvl/new/deeper/f.dat", "lvl", S::missing, "lvl\\new", S::ready},
        {"a file/f.dat", nullptr, S::notAFolder, "a file", S::notAFolder},
        {"sub/a file/more/f.dat", "sub", S::notAFolder, "sub\\a file", S::notAFolder},
        {"to outside/new/f.dat", nullptr, S::link, "to outside", S::link},
        {"dangling/f.dat", nullptr, S::link, "dangling", S::link},
        {"Папка/файл.dat", nullptr, S::missing, "Папка", S::ready},  // Windows-1251 here
    };
    makeFolder("game");
    // The folder outside lies beside the game folder and starts empty, so anything made through
    // the link would show up in it.
    makeFolder("outside");
    writeFile("game/a file", bytesOf("user's"));
    makeFolder("game/sub");
    writeFile("game/sub/a file", bytesOf("user's"));
    std::filesystem::create_directory_symlink(path("outside"), path("game/to outside"));
    // The target does not exist, yet the path must count as a link and not as missing; otherwise
    // creating folders could bring "nowhere" into being.
    std::filesystem::create_directory_symlink(path("nowhere"), path("game/dangling"));
    for (const Case& c : cases) {
        // The case names are Windows-1251 bytes, while the trace and the fixture's file helpers
        // are given UTF-8. The engine's path keeps the original bytes.
        SCOPED_TRACE(win1251::toUtf8(c.file));
        if (c.existing) makeFolder(std::string("game/") + c.existing);
        const std::string file = enginePath(c.file);
        std::size_t at = 0;
        const S looked = platform::checkFolders(file.c_str(), game().size(), at);
        EXPECT_STREQ(stateName(looked), stateName(c.check));
        if (looked != S::ready) {
            // `at` is a length, so cutting the path there gives the folder's full name without a
            // separator at its end.
            EXPECT_EQ(file.substr(0, at), enginePath(c.namedFolder));
        }
        // Looking made nothing.
        const std::string name = c.file;
        // A file directly in the game folder has no folder part, and the later check then looks at
        // the game folder itself.
        const std::string folder = name.find('/') == std::string::npos ? "" : name.substr(0, name.rfind('/'));
        if (looked == S::missing) {
            EXPECT_FALSE(exists(win1251::toUtf8("game/" + folder)));
        }
        // The same `at` is passed again but not compared: only the state that creating ends in
        // matters here.
        EXPECT_STREQ(stateName(platform::createFolders(file.c_str(), game().size(), at)), stateName(c.made));
        if (c.made == S::ready) {
            EXPECT_TRUE(std::filesystem::is_directory(path(win1251::toUtf8("game/" + folder))));
        }
    }
    EXPECT_EQ(readFile("game/a file"), bytesOf("user's"));
    EXPECT_EQ(readFile("game/sub/a file"), bytesOf("user's"));
    EXPECT_TRUE(std::filesystem::is_empty(path("outside")));
    EXPECT_FALSE(exists("nowhere"));
}

TEST_F(FoldersTest, NothingAboveTheGameFolderIsNamedOrMade) {
    makeFolder("game");
    std::size_t at = 0;
    // Neither path has a name after the game folder, with or without a separator at the end. All
    // three calls must fail, since going on would mean acting on the game folder itself.
    for (const std::string& file : {game(), game() + "\\"}) {
        EXPECT_EQ(platform::createFolders(file.c_str(), game().size(), at), platform::FolderState::failed);
        EXPECT_EQ(platform::removeEmptyFolder(file.c_str(), game().size(), at), platform::Removal::failed);
        EXPECT_EQ(platform::removeGameFile(file.c_str(), game().size(), at), platform::Removal::failed);
    }
    EXPECT_TRUE(std::filesystem::is_directory(path("game")));
    // A game folder that is not there takes no folders.
    const std::string gone = root + "/gone";
    const std::string file = gone + "\\new\\f.dat";
    // Creating starts below the game folder and needs it to exist; a wrong installation path must
    // not leave a new tree behind.
    EXPECT_EQ(platform::createFolders(file.c_str(), gone.size(), at), platform::FolderState::failed);
    EXPECT_FALSE(std::filesystem::exists(path("gone")));
}

TEST_F(FoldersTest, RemovalsTakeFilesAndEmptyFoldersButNothingBehindALinkOrStillFilled) {
    using R = platform::Removal;
    struct Case {
        const char* name;
        bool folder;  // removeEmptyFolder, else removeGameFile
        R result;
        const char* namedAt;  // what `at` names, relative to the game folder
    };
    // The cases share one tree and run in order: "emptied/deeper" has to go first, or "emptied"
    // would still be filled. When a folder on the way is missing, or is really a file, the removal
    // reports missing and names that folder, not the file below it.
    const Case cases[] = {
        {"old.dat", false, R::removed, "old.dat"},
        {"gone.dat", false, R::missing, "gone.dat"},
        {"no folder/old.dat", false, R::missing, "no folder"},
        {"user file/old.dat", false, R::missing, "user file"},
        {"to outside/kept.dat", false, R::link, "to outside"},
        {"file link", false, R::link, "file link"},
        {"a folder", false, R::notAFile, "a folder"},
        {"emptied/deeper", true, R::removed, "emptied\\deeper"},
        {"emptied", true, R::removed, "emptied"},
        {"user kept", true, R::notEmpty, "user kept"},
        {"to outside", true, R::link, "to outside"},
        {"never there", true, R::missing, "never there"},
        {"user file", true, R::notAFile, "user file"},
    };
    makeFolder("game/emptied/deeper");
    makeFolder("game/user kept");
    makeFolder("game/a folder");
    makeFolder("outside");
    writeFile("game/old.dat", bytesOf("old"));
    writeFile("game/user kept/mine.sav", bytesOf("the user's"));
    writeFile("game/user file", bytesOf("the user's"));
    writeFile("outside/kept.dat", bytesOf("outside"));
    // One link stands for a folder on the way and the other for the file itself, and both lead to
    // the same outside file, so one check of its content covers both.
    std::filesystem::create_directory_symlink(path("outside"), path("game/to outside"));
    std::filesystem::create_symlink(path("outside/kept.dat"), path("game/file link"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string engine = enginePath(c.name);
        std::size_t at = 0;
        const R result = c.folder ? platform::removeEmptyFolder(engine.c_str(), game().size(), at)
                                  : platform::removeGameFile(engine.c_str(), game().size(), at);
        // The values are compared as integers so that a failure prints readable numbers.
        EXPECT_EQ(static_cast<int>(result), static_cast<int>(c.result));
        // After a removal `at` is not compared, so the names given for the removed cases are not
        // checked.
        if (result != R::removed) {
            EXPECT_EQ(engine.substr(0, at), enginePath(c.namedAt));
        }
    }
    EXPECT_FALSE(exists("game/old.dat"));
    EXPECT_FALSE(exists("game/emptied"));
    EXPECT_EQ(readFile("game/user kept/mine.sav"), bytesOf("the user's"));
    EXPECT_EQ(readFile("game/user file"), bytesOf("the user's"));
    EXPECT_EQ(readFile("outside/kept.dat"), bytesOf("outside"));
    // is_symlink looks at the link itself, so this shows the link survived, where a check that
    // follows it would only show its target.
    EXPECT_TRUE(std::filesystem::is_symlink(path("game/to outside")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("game/file link")));
    EXPECT_TRUE(std::filesystem::is_directory(path("game/a folder")));
}

}  // namespace
