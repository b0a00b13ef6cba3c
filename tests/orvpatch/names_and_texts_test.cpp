// Windows-1251 conversion, stored entry names and the header's texts: what is accepted, how
// it is stored, and why the rest is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/entry_name.h"
#include "builder/header_texts.h"
#include "format/win1251.h"

// Calls the text helpers directly, without running the orvpatch binary or touching files. Apart
// from the Windows-1251 functions and the typical-folder check, a helper answers with an empty
// string for accepted text or with a message, and the makers put the stored bytes in an out
// parameter, so the tests can compare exact bytes. Most length limits are tested in pairs: the
// last length accepted and the first refused.
TEST(Win1251, EveryAssignedByteSurvivesTheRoundTrip) {
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue;  // unassigned
        const std::string byte(1, static_cast<char>(b));
        std::string back;
        ASSERT_TRUE(win1251::fromUtf8(win1251::toUtf8(byte), back)) << b;
        EXPECT_EQ(back, byte) << b;
    }
    // Fixed bytes pin the table itself: the loop above would also pass if both directions shared
    // the same wrong mapping.
    EXPECT_EQ(win1251::toUtf8("\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xB8 \xB9"), "Привет Ёё №");
}

TEST(Win1251, RefusesWhatItCannotEncode) {
    std::string out;
    // The first two are valid UTF-8 for characters the code page lacks. The rest are malformed:
    // "\xC3" is a lead byte with nothing after it, and "\xFF" occurs nowhere in UTF-8.
    for (const char* text : {"日本", "emoji \xF0\x9F\x98\x80", "\xC3", "\xC0\xAF" /* overlong '/' */,
                             "\xED\xA0\x80" /* surrogate */, "\xFF"})
        EXPECT_FALSE(win1251::fromUtf8(text, out)) << text;
}

TEST(Win1251, CaseFoldingJoinsLatinAndCyrillicCases) {
    EXPECT_EQ(win1251::caseFoldKey("Data/README.TXT"), win1251::caseFoldKey("data/readme.txt"));
    // Ё/ё (A8/B8) and Ґ/ґ (A5/B4) lie outside the block where the two cases are 0x20 apart, so
    // folding by that offset alone would fail here.
    EXPECT_EQ(win1251::caseFoldKey("ЁЖИК/Ґ"), win1251::caseFoldKey("ёжик/ґ"));
    EXPECT_NE(win1251::caseFoldKey("data/a"), win1251::caseFoldKey("data/b"));
    // Folding joins cases, not similar letters: names that differ only in е and ё must keep
    // different keys.
    EXPECT_NE(win1251::caseFoldKey("е"), win1251::caseFoldKey("ё"));
}

TEST(EntryName, StoredFormAndRefusals) {
    using entry_name::Charset;
    struct Case {
        const char* relative;
        Charset charset;
        const char* stored;  // nullptr: refused with a message containing `why`
        const char* why;
    };
    // Accepted names gain a leading backslash and have each '/' turned into one. The same Cyrillic
    // path is listed under both charsets to show that the charset alone decides whether it is
    // refused.
    const std::vector<Case> cases = {
        {"a.txt", Charset::Ascii, "\\a.txt", nullptr},
        {"Data/Maps/level 1.map", Charset::Ascii, "\\Data\\Maps\\level 1.map", nullptr},
        {"Карты/уровень.map", Charset::Ascii, nullptr, "not ASCII"},
        {"Карты/уровень.map", Charset::Cp1251, "\\\xCA\xE0\xF0\xF2\xFB\\\xF3\xF0\xEE\xE2\xE5\xED\xFC.map", nullptr},
        {"日本.txt", Charset::Cp1251, nullptr, "Windows-1251 lacks"},
        {"a\\b.txt", Charset::Ascii, nullptr, "backslash"},
        {"data/CON.txt", Charset::Ascii, nullptr, "device name"},
        {"data/name.", Charset::Ascii, nullptr, "dot or a blank"},
        {"what?.txt", Charset::Ascii, nullptr, "forbids"},
        {"c:d", Charset::Ascii, nullptr, "colon"},
    };
    for (const Case& c : cases) {
        std::string stored;
        const std::string fault = entry_name::make(c.relative, c.charset, stored);
        if (c.stored) {
            EXPECT_EQ(fault, "") << c.relative;
            EXPECT_EQ(stored, c.stored) << c.relative;
        } else {
            EXPECT_NE(fault.find(c.why), std::string::npos) << c.relative << ": " << fault;
        }
    }
}

TEST(EntryName, LengthLimits) {
    std::string stored;
    // 2 ("C:") + 253 = 255 fits the shortest game folder; one more fits none.
    EXPECT_EQ(entry_name::make(std::string(252, 'n'), entry_name::Charset::Ascii, stored), "");
    // The 252 letters plus the leading backslash.
    EXPECT_EQ(stored.size(), 253u);
    EXPECT_NE(entry_name::make(std::string(253, 'n'), entry_name::Charset::Ascii, stored)
                  .find("name takes 254 bytes; even in the shortest game folder (2 characters, as C:)"),
              std::string::npos);
    // With its backslash this name takes 512 bytes. It breaks the folder limit as well, but the
    // message must give the limit of 511.
    EXPECT_NE(entry_name::make(std::string(511, 'n'), entry_name::Charset::Ascii, stored).find("at most 511"),
              std::string::npos);
    // 100 + 155 = 255 still fits a typical folder; one more does not.
    EXPECT_FALSE(entry_name::tooLongForTypicalFolder(std::string(155, 'n')));
    // The length is taken as passed, with no backslash added, unlike in make() above.
    EXPECT_TRUE(entry_name::tooLongForTypicalFolder(std::string(156, 'n')));
}

TEST(HeaderTexts, TitleIsMeasuredInWindows1251Bytes) {
    std::string stored;
    std::string title127;
    for (int i = 0; i < 127; ++i) title127 += "Ж";  // 254 bytes of UTF-8, 127 stored
    EXPECT_EQ(header_texts::encodeTitle(title127, stored), "");
    EXPECT_EQ(stored, std::string(127, '\xC6'));
    EXPECT_NE(header_texts::encodeTitle(title127 + "Ж", stored).find("at most 127"), std::string::npos);
    EXPECT_NE(header_texts::encodeTitle("日本", stored).find("Windows-1251 lacks"), std::string::npos);
}

TEST(HeaderTexts, RegistryTextsFitTheirBuffers) {
    EXPECT_EQ(header_texts::checkRegistryKey(std::string(127, 'k')), "");
    EXPECT_NE(header_texts::checkRegistryKey(std::string(128, 'k')).find("at most 127"), std::string::npos);
    // The leading backslash is what is refused: the key the fixture's build() passes has inner
    // ones and is accepted.
    EXPECT_NE(header_texts::checkRegistryKey("\\Software\\Game").find("backslash"), std::string::npos);
    EXPECT_NE(header_texts::checkRegistryKey("Software\\Игра").find("ASCII"), std::string::npos);
    EXPECT_EQ(header_texts::checkRegistryValue(std::string(31, 'v')), "");
    EXPECT_NE(header_texts::checkRegistryValue(std::string(32, 'v')).find("at most 31"), std::string::npos);
}
