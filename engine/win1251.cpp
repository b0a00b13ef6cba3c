// UTF-8 <-> Windows-1251 and case folding for names.
#include "win1251.h"

#include <cstdint>

namespace win1251 {

namespace {

// Code points of bytes 0x80..0xFF; 0 marks the unassigned 0x98.
constexpr std::uint16_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201a, 0x0453, 0x201e, 0x2026, 0x2020, 0x2021,
    0x20ac, 0x2030, 0x0409, 0x2039, 0x040a, 0x040c, 0x040b, 0x040f,
    0x0452, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203a, 0x045a, 0x045c, 0x045b, 0x045f,
    0x00a0, 0x040e, 0x045e, 0x0408, 0x00a4, 0x0490, 0x00a6, 0x00a7,
    0x0401, 0x00a9, 0x0404, 0x00ab, 0x00ac, 0x00ad, 0x00ae, 0x0407,
    0x00b0, 0x00b1, 0x0406, 0x0456, 0x0491, 0x00b5, 0x00b6, 0x00b7,
    0x0451, 0x2116, 0x0454, 0x00bb, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041a, 0x041b, 0x041c, 0x041d, 0x041e, 0x041f,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042a, 0x042b, 0x042c, 0x042d, 0x042e, 0x042f,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043a, 0x043b, 0x043c, 0x043d, 0x043e, 0x043f,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044a, 0x044b, 0x044c, 0x044d, 0x044e, 0x044f,
};

// Decodes one UTF-8 sequence at `text[at]`; false (and `at` unchanged) when it is not a
// well-formed, shortest-form sequence of a scalar value.
bool decodeOne(const std::string& text, std::size_t& at, std::uint32_t& codePoint) {
    // char may be signed: without the cast 0xD0 would be negative and pass for ASCII in the `lead
    // < 0x80` test.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        ++at;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        // `minimum` is the smallest code point that needs this many bytes; a smaller value was
        // spelled too long.
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        return false;
    }
    // `at` is inside the text, so the subtraction cannot wrap; a sequence cut off by the end is
    // refused before the loop would read past it.
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return false;
        // Six bits from each continuation byte: D0 96 gives 0x10, then 0x10 << 6 | 0x16 = 0x416.
        value = value << 6 | (next & 0x3Fu);
    }
    // C1 81 would give 0x41, below the minimum of 0x80, and is refused.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    codePoint = value;
    at += length;
    return true;
}

// Writes three bytes at most, so codePoint must not exceed 0xFFFF. The callers keep to that: table
// values have 16 bits, and caseFoldKey copies larger code points itself.
void appendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | codePoint >> 6));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | codePoint >> 12));
        out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Other letters come back unchanged. Each result takes as many UTF-8 bytes as its capital, so
// folding keeps a name's length.
std::uint32_t lowerCase(std::uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0x0410 && c <= 0x042F) return c + 0x20;  // А..Я
    if (c >= 0x0400 && c <= 0x040F) return c + 0x50;  // Ѐ..Џ
    if (c == 0x0490) return 0x0491;                   // Ґ
    return c;
}

}  // namespace

// On failure `out` holds the part converted so far. It is cleared before the reading starts, so it
// must not be the same string as `utf8`.
bool fromUtf8(const std::string& utf8, std::string& out) {
    out.clear();
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::uint32_t c = 0;
        if (!decodeOne(utf8, at, c)) return false;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // c is at least 0x80 here, so the 0 standing for byte 0x98 never matches. 0x416 is found
        // at index 70 and becomes byte 0xC6.
        std::size_t index = 0;
        while (index < 128 && kHighHalf[index] != c) ++index;
        if (index == 128) return false;
        out.push_back(static_cast<char>(0x80 + index));
    }
    return true;
}

// Never refuses a byte: 0x98 becomes U+FFFD, which fromUtf8 does not take back.
std::string toUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.push_back(ch);
        else
            appendUtf8(out, kHighHalf[b - 0x80] ? kHighHalf[b - 0x80] : 0xFFFD);
    }
    return out;
}

std::string toUtf8(const char* bytes) { return toUtf8(std::string(bytes ? bytes : "")); }

// Text that is not valid UTF-8 gets a key too, so callers have no failure to handle.
std::string caseFoldKey(const std::string& utf8) {
    std::string key;
    key.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::uint32_t c = 0;
        const std::size_t start = at;
        if (!decodeOne(utf8, at, c)) {
            // decodeOne left `at` in place; stepping over one byte keeps the loop moving and lets
            // decoding resume at the next.
            key.push_back(utf8[at]);
            ++at;
        } else if (c > 0xFFFF) {
            key.append(utf8, start, at - start);  // no case there
        } else {
            appendUtf8(key, lowerCase(c));
        }
    }
    return key;
}

}  // namespace win1251
