// The installer window's texts that need no Windows: the progress line's path shortened in its
// middle so that the file's own name stays in sight, and the typed folder without the blanks
// around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "folder_text.h"
#include "progress_text.h"

namespace {

// A font whose letters are all one unit wide, or one whose W is three.
std::size_t monospace(const std::string& text) { return text.size(); }
std::size_t proportional(const std::string& text) {
    std::size_t width = 0;
    for (const char c : text) width += c == 'W' ? 3 : 1;
    return width;
}

TEST(ProgressText, ALongPathLosesItsMiddleAndKeepsTheFilesName) {
    const std::string path = "C:\\aaaa\\bbbb\\cccc\\name.ext";  // 26 characters
    const struct {
        const char* what;
        const char* tail;
        std::size_t width;
        const char* shown;
    } cases[] = {
        {"it fits", "", 28, "L C:\\aaaa\\bbbb\\cccc\\name.ext"},
        {"one character short: three dots take four", "", 27, "L C:\\aaaa...b\\cccc\\name.ext"},
        {"the percentage stays", " 42%", 31, "L C:\\aaaa...b\\cccc\\name.ext 42%"},
        {"room for the name alone", "", 13, "L ...name.ext"},
        {"the name gives way from its start", "", 12, "L ...ame.ext"},
        {"not even the dots fit", " 7%", 4, "L ... 7%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown =
            ProgressText("L ", path, c.tail, [&](const std::string& text) { return monospace(text) <= c.width; });
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(ProgressText, WideLettersTakeMoreOfTheMiddle) {
    const std::string path = "Z:\\WWWWWWWWWW\\WWWWWWWWWW\\saves\\slot1.sav";
    // From "W Z:...s\\slot1.sav", the shortest that keeps the drive, to one short of the whole.
    for (std::size_t width = 20; width < proportional("W " + path); ++width) {
        SCOPED_TRACE(width);
        const auto fits = [&](const std::string& text) { return proportional(text) <= width; };
        const std::string shown = ProgressText("W ", path, "", fits);
        ASSERT_TRUE(fits(shown)) << shown;
        EXPECT_EQ(shown.rfind("W Z:", 0), 0u) << shown;
        EXPECT_EQ(shown.substr(shown.size() - 10), "\\slot1.sav") << shown;
        EXPECT_NE(shown.find("..."), std::string::npos) << shown;
    }
}

TEST(FolderText, BlanksAroundTheFolderAreDropped) {
    const struct {
        const char* typed;
        const char* used;
    } cases[] = {
        {"  C:\\Games\\Quorvel  ", "C:\\Games\\Quorvel"},
        {"\tC:\\Games\t", "C:\\Games"},
        {"C:\\My Games\\Quorvel 2", "C:\\My Games\\Quorvel 2"},
        {"C:\\Games\\ ", "C:\\Games\\"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        char text[256];
        std::strcpy(text, c.typed);
        TrimBlanks(text);
        EXPECT_STREQ(text, c.used) << '"' << c.typed << '"';
    }
}

}  // namespace
