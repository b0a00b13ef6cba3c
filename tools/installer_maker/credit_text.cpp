// Checks the credit line against what the installer can show and converts it to UTF-16.
#include "credit_text.h"

#include "installer_error.h"
#include "utf16_text.h"
#include "format/win1251.h"

// Checks a credit text by way of its Windows-1251 form, which has one byte per character, so that
// its size is the character count; the result itself is converted from the UTF-8 input. Messages
// start with a verb, as the caller puts the option and its value in front. An empty text passes
// and gives an empty result.
std::u16string creditToUtf16(const std::string& utf8) {
    std::string stored;
    if (!win1251::fromUtf8(utf8, stored))
        throw InstallerError("is not valid UTF-8 or holds a character that Windows-1251 lacks");
    // The cast matters where char is signed: bytes from 0x80 up, such as Cyrillic letters, would
    // be negative there and count as control characters.
    for (const char c : stored)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw InstallerError("holds a control character (a line break, tab or the like); the window draws the "
                                 "credit line as one line and shows such characters as boxes");
    if (stored.size() > kMaxCreditLength)
        throw InstallerError("has " + std::to_string(stored.size()) + " characters; the installer shows at most " +
                             std::to_string(kMaxCreditLength));
    // Valid UTF-8 by now, as Windows-1251 took it.
    std::u16string out;
    utf8ToUtf16(utf8, out);
    return out;
}

std::string creditWidthWarning(const std::string& utf8) {
    std::string stored;
    // A text that does not convert gets no warning, as creditToUtf16 refuses it; 55 characters
    // pass silently, 56 do not.
    if (!win1251::fromUtf8(utf8, stored) || stored.size() <= kCreditCharactersShown) return std::string();
    return "is " + std::to_string(stored.size()) + " characters long; the window shows about " +
           std::to_string(kCreditCharactersShown) + " of them, the rest is cut off at its right edge";
}
