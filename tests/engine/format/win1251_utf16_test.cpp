// Windows-1251 <-> UTF-16, as the installer and orvpatch.exe hand texts and paths to the
// wide Windows API: every Windows-1251 character round-trips, and a text holding anything
// else is refused rather than changed.
#include <gtest/gtest.h>

#include <string>

#include "format/win1251.h"

namespace {

TEST(Utf16Conversion, EveryWindows1251CharacterRoundTrips) {
    struct Case {
        const char* bytes;  // Windows-1251: this file is compiled with that execution charset
        std::u16string units;
    };
    const Case cases[] = {
        {"", u""},
        {"Setup 1.1", u"Setup 1.1"},
        {"Патч 1.1", u"Патч 1.1"},
        {"C:\\Игры\\Ёлка\\№5 – «ёж»€", u"C:\\Игры\\Ёлка\\№5 – «ёж»€"},
        {"ЂЃЉЊЌЋЏђѓљњќћџЎўЈҐЄЇІіґєјЅѕї", u"ЂЃЉЊЌЋЏђѓљњќћџЎўЈҐЄЇІіґєјЅѕї"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(win1251::toUtf16(c.bytes), c.units);
        std::string back;
        ASSERT_TRUE(win1251::fromUtf16(c.units.c_str(), back));
        EXPECT_EQ(back, c.bytes);
    }
    // All 255 bytes, one text.
    std::string every;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98) every.push_back(static_cast<char>(b));
    std::string back;
    ASSERT_TRUE(win1251::fromUtf16(win1251::toUtf16(every.c_str()).c_str(), back));
    EXPECT_EQ(back, every);
}

TEST(Utf16Conversion, CharacterWithoutAWindows1251FormIsRefused) {
    const std::u16string refused[] = {
        u"Ω",                 // Greek
        u"Игра 日本",          // CJK after Cyrillic
        u"\U0001F600",        // a surrogate pair
        u"\xD800",            // a lone surrogate
        u"\xFFFD",            // what the unassigned byte reads as
        u"ä",                 // Latin-1, which code page 1252 has
    };
    for (const std::u16string& units : refused) {
        std::string out;
        EXPECT_FALSE(win1251::fromUtf16(units.c_str(), out)) << units.size();
    }
    EXPECT_EQ(win1251::toUtf16("\x98"), u"\xFFFD");
}

}  // namespace
