// Version numbers and texts for the installer's version information (its layout is read
// back with pefile by check_with_pefile.py).
#include "version_info.h"

#include <gtest/gtest.h>

#include "installer_error.h"

namespace {

// Feeds texts to the version and text parsers and turns either outcome, a result or an
// InstallerError, into a string. Accepted and refused inputs can then be compared in the same way,
// with the exact wording of a refusal as part of the check.
std::string parsed(const std::string& text) {
    try {
        return parseFileVersion(text).text();
    } catch (const InstallerError& e) {
        return e.what();
    }
}

TEST(FileVersionOption, OneToFourNumbers) {
    // Missing parts become 0, and leading zeros are dropped, as in 007.
    const std::pair<const char*, const char*> accepted[] = {
        {"1", "1.0.0.0"}, {"2.5", "2.5.0.0"}, {"2.5.1", "2.5.1.0"}, {"65535.0.7.65535", "65535.0.7.65535"},
        {"007.1", "7.1.0.0"},
    };
    for (const auto& c : accepted) EXPECT_EQ(parsed(c.first), c.second) << c.first;
    // 000001 is refused although its value is 1, so the number of digits is limited as well as the
    // value.
    for (const char* bad : {"", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.-2", "v1", "1.2 ", "1,2", "000001"})
        EXPECT_EQ(parsed(bad), std::string("\"") + bad +
                                   "\" is not a version: one to four numbers 0-65535 with dots between, like 1.2.0.0")
            << bad;
}

std::string textRefusal(const std::string& text) {
    try {
        versionText(text);
    } catch (const InstallerError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(VersionTextOption, AnyUnicodeTextWithoutControlCharacters) {
    EXPECT_EQ(versionText("ООО «Квор» 网站 😀"), u"ООО «Квор» 网站 😀");
    EXPECT_EQ(textRefusal(std::string(255, 'x')), "accepted");
    EXPECT_EQ(textRefusal(std::string(256, 'x')), "has 256 characters; at most 255 fit");
    // A character beyond U+FFFF is one character, though UTF-16 takes two units for it.
    std::string emoji;
    // 128 of these are 512 bytes and 256 UTF-16 units, so counting either instead of characters
    // would wrongly refuse them.
    for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(textRefusal(emoji), "accepted");
    EXPECT_EQ(textRefusal(emoji + emoji), "has 256 characters; at most 255 fit");
    EXPECT_EQ(textRefusal("a\tb"), "holds a control character");
    EXPECT_EQ(textRefusal("\xC0\xAF"), "is not valid UTF-8");  // overlong
    EXPECT_EQ(textRefusal("\xED\xA0\x80"), "is not valid UTF-8");  // surrogate
    // A two-byte sequence that ends after its first byte.
    EXPECT_EQ(textRefusal("\xD0"), "is not valid UTF-8");
}

}  // namespace
