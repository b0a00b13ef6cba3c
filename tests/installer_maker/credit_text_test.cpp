// The credit line: what the installer can show is converted, the rest refused.
#include "credit_text.h"

#include <gtest/gtest.h>

#include "installer_error.h"

namespace {

struct Accepted {
    std::string utf8;
    std::u16string utf16;
};

// Covers both ends of the length range, empty and 255 characters, and signs beyond the Russian
// alphabet that Windows-1251 also has, such as the euro and numero signs.
TEST(CreditText, ConvertsWhatWindows1251Holds) {
    const Accepted cases[] = {
        {"www.example.org", u"www.example.org"},
        {"", u""},
        {"Сайт: www.пример.рф", u"Сайт: www.пример.рф"},
        {"«Ёлка» № 1 — €, Ґґ Її ™", u"«Ёлка» № 1 — €, Ґґ Її ™"},
        {std::string(255, 'a'), std::u16string(255, u'a')},
    };
    for (const Accepted& c : cases) EXPECT_EQ(creditToUtf16(c.utf8), c.utf16) << c.utf8;
}

// Each of these letters takes two bytes in UTF-8, so the text is 510 bytes long; a limit counted
// in bytes would refuse it.
TEST(CreditText, CountsCharactersNotUtf8Bytes) {
    std::string cyrillic;
    for (int i = 0; i < 255; ++i) cyrillic += "ж";
    EXPECT_EQ(creditToUtf16(cyrillic), std::u16string(255, u'ж'));
}

struct Refused {
    const char* what;
    std::string utf8;
    const char* message;
};

TEST(CreditText, RefusesWhatTheInstallerCannotShow) {
    const char* const notEncodable = "is not valid UTF-8 or holds a character that Windows-1251 lacks";
    // The overlong sequence would decode to a slash, which Windows-1251 holds, so it is refused
    // for its encoding alone. E2 82 is the euro sign without its last byte, and ED A0 80 would be
    // U+D800. 256 letters are one past the limit.
    const Refused cases[] = {
        {"Chinese", "中文", notEncodable},
        {"Greek", "Ω", notEncodable},
        {"emoji", "\xF0\x9F\x98\x80", notEncodable},
        {"overlong slash", "\xC0\xAF", notEncodable},
        {"stray byte", "abc\xFF", notEncodable},
        {"cut sequence", "abc\xE2\x82", notEncodable},
        {"encoded surrogate", "\xED\xA0\x80", notEncodable},
        {"too long", std::string(256, 'a'), "has 256 characters; the installer shows at most 255"},
    };
    for (const Refused& c : cases) {
        try {
            creditToUtf16(c.utf8);
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << c.what << " accepted";
        } catch (const InstallerError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

}  // namespace
