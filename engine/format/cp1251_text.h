// Texts written in UTF-8 in the source and carried as Windows-1251 bytes, converted at
// compile time so that every compiler produces the same bytes.
#pragma once

#include <cstddef>

#include "format/win1251_table.h"

template <std::size_t N>
struct Cp1251Text {
    char bytes[N];
    constexpr operator const char*() const { return bytes; }
};

namespace cp1251_detail {

// Windows-1251 byte of a code point.
constexpr char fromCodePoint(unsigned long codePoint) {
    if (codePoint < 0x80) return static_cast<char>(codePoint);
    for (unsigned index = 0; index < 128; ++index)
        if (codePoint != 0 && win1251::kHighHalf[index] == codePoint) return static_cast<char>(0x80 + index);
    throw "character without a Windows-1251 form";  // stops the compilation
}

}  // namespace cp1251_detail

template <std::size_t N>
constexpr Cp1251Text<N> cp1251(const char (&utf8)[N]) {
    Cp1251Text<N> text{};
    std::size_t out = 0;
    for (std::size_t in = 0; in + 1 < N;) {
        const unsigned char lead = static_cast<unsigned char>(utf8[in]);
        unsigned long codePoint = lead;
        std::size_t length = 1;
        if (lead >= 0xE0) {
            codePoint = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xC0) {
            codePoint = lead & 0x1Fu;
            length = 2;
        }
        for (std::size_t i = 1; i < length; ++i)
            codePoint = codePoint << 6 | (static_cast<unsigned char>(utf8[in + i]) & 0x3Fu);
        text.bytes[out++] = cp1251_detail::fromCodePoint(codePoint);
        in += length;
    }
    return text;
}
