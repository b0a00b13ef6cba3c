// UTF-8 <-> Windows-1251 and case folding for names.
#include "format/win1251.h"

#include <cstdint>

#include "format/win1251_table.h"

namespace win1251 {

namespace {

// Writes one to three bytes, so the code point must not exceed U+FFFF; caseFoldKey() copies higher
// ones itself. U+0451 takes the middle branch: 0xC0 | 0x11 and 0x80 | 0x11 give D1 91.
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

std::uint32_t lowerCase(std::uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0x0410 && c <= 0x042F) return c + 0x20;  // А..Я
    // These capitals lie 0x50 below their small letters, not 0x20: Ё U+0401 becomes ё U+0451.
    if (c >= 0x0400 && c <= 0x040F) return c + 0x50;  // Ѐ..Џ
    if (c == 0x0490) return 0x0491;                   // Ґ
    return c;
}

// A byte's code point; the unassigned byte reads as U+FFFD.
std::uint32_t codePointOf(unsigned char byte) {
    if (byte < 0x80) return byte;
    // A zero in the table marks the byte that has no character.
    return kHighHalf[byte - 0x80] ? kHighHalf[byte - 0x80] : 0xFFFD;
}

// A code point's byte; false when the code page lacks it.
bool byteOf(std::uint32_t codePoint, char& byte) {
    if (codePoint < 0x80) {
        byte = static_cast<char>(codePoint);
        return true;
    }
    // The code point is at least 0x80 here, so it can never match the table's zero entry and yield
    // the unassigned byte.
    for (unsigned index = 0; index < 128; ++index)
        if (kHighHalf[index] == codePoint) {
            byte = static_cast<char>(0x80 + index);
            return true;
        }
    return false;
}

// Each byte's lower-case byte, from the code page's table and lowerCase().
struct FoldTable {
    unsigned char lower[256];
    FoldTable() : lower() {
        for (unsigned b = 0; b < 256; ++b) {
            // Every byte starts as itself and stays so unless a lower-case form is found in the
            // code page.
            lower[b] = static_cast<unsigned char>(b);
            if (b < 0x80) {
                lower[b] = static_cast<unsigned char>(lowerCase(b));
                continue;
            }
            // Folding goes through code points: byte 0xC0 is U+0410, which folds to U+0430, found
            // at index 0x60, so the result is 0xE0. The unassigned byte gives 0 here, which the
            // test below skips.
            const std::uint32_t folded = lowerCase(kHighHalf[b - 0x80]);
            for (unsigned i = 0; i < 128; ++i)
                if (kHighHalf[i] != 0 && kHighHalf[i] == folded) lower[b] = static_cast<unsigned char>(0x80 + i);
        }
    }
};

}  // namespace

// `at` must be below text.size(), since the lead byte is read unchecked. Both outputs are written
// only on success, so a caller can step over a bad byte itself.
bool decodeUtf8(const std::string& text, std::size_t& at, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t value = 0;
    // The smallest value that needs this many bytes; a lower one was encoded too long.
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        ++at;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        return false;
    }
    // Checked before the loop, so that a sequence cut off by the end of the text is never read
    // past it.
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: D0 90 gives 0x10, then 0x10 << 6 | 0x10 = 0x410.
        value = value << 6 | (next & 0x3Fu);
    }
    // C0 80 decodes to 0, below its minimum of 0x80, and is refused; so are surrogates and values
    // above U+10FFFF.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    codePoint = value;
    at += length;
    return true;
}

unsigned char foldByte(unsigned char byte) {
    // Built once, on the first call; later calls only look up.
    static const FoldTable table;
    return table.lower[byte];
}

// Compares exactly `length` bytes and does not stop at a NUL, so both texts must be at least that
// long.
bool equalIgnoringCase(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (foldByte(static_cast<unsigned char>(a[i])) != foldByte(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool fromUtf8(const std::string& utf8, std::string& out) {
    out.clear();
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::uint32_t c = 0;
        char byte = 0;
        // A successful decode moves `at` on, so the loop ends. On failure `out` keeps the
        // characters converted so far.
        if (!decodeUtf8(utf8, at, c) || !byteOf(c, byte)) return false;
        out.push_back(byte);
    }
    return true;
}

bool fromUtf16(const char16_t* units, std::string& out) {
    out.clear();
    for (; *units; ++units) {
        char byte = 0;
        // Every Windows-1251 character is one unit; a surrogate is none of them.
        if (!byteOf(*units, byte)) return false;
        out.push_back(byte);
    }
    return true;
}

std::u16string toUtf16(const char* bytes) {
    std::u16string out;
    // A null pointer gives an empty string, as in toUtf8(const char*).
    for (; bytes && *bytes; ++bytes) out.push_back(static_cast<char16_t>(codePointOf(static_cast<unsigned char>(*bytes))));
    return out;
}

std::string toUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    // NUL bytes inside the string are converted too; the pointer overload stops at the first one.
    for (const char ch : bytes) appendUtf8(out, codePointOf(static_cast<unsigned char>(ch)));
    return out;
}

std::string toUtf8(const char* bytes) { return toUtf8(std::string(bytes ? bytes : "")); }

std::string caseFoldKey(const std::string& utf8) {
    std::string key;
    key.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::uint32_t c = 0;
        const std::size_t start = at;
        if (!decodeUtf8(utf8, at, c)) {
            // One bad byte is copied and decoding resumes at the next, so the letters after it
            // still fold.
            key.push_back(utf8[at]);
            ++at;
        } else if (c > 0xFFFF) {
            // `at` is already past the sequence, so at - start is its length; the bytes are copied
            // because appendUtf8() has no four-byte form.
            key.append(utf8, start, at - start);  // no case there
        } else {
            appendUtf8(key, lowerCase(c));
        }
    }
    return key;
}

}  // namespace win1251
