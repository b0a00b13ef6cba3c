// UTF-8 and Windows-1251 to UTF-16.
#include "utf16_text.h"

#include <cstdint>

#include "format/win1251.h"

// Decodes UTF-8 one character at a time into UTF-16; on failure, out keeps the units decoded
// before the bad sequence.
bool utf8ToUtf16(const std::string& utf8, std::u16string& out) {
    out.clear();
    for (std::size_t at = 0; at < utf8.size();) {
        std::uint32_t c = 0;
        if (!win1251::decodeUtf8(utf8, at, c)) return false;
        if (c >= 0x10000) {
            // A surrogate pair carries the 20 bits left after the subtraction: U+1F600 gives
            // 0xF600, hence 0xD83D and 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

std::u16string win1251ToUtf16(const std::string& bytes) {
    std::u16string out;
    // The decoder gives valid UTF-8 of characters below U+10000.
    utf8ToUtf16(win1251::toUtf8(bytes), out);
    return out;
}
