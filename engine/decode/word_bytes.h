// Difference bytes eight at a time, for the decoder's loops over copies with differences and
// with predicted references: a word loaded and stored, where its first zero is, and bytes added
// each on its own.
#pragma once

#include <cstdint>

namespace delta {

// Eight bytes as one little-endian word, and back.
inline std::uint64_t load64(const unsigned char* p) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 8; ++i) value |= std::uint64_t{p[i]} << (8 * i);
    return value;
}

inline void store64(unsigned char* p, std::uint64_t value) {
    for (unsigned i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// How many of the eight bytes come before the first zero (8 when none is zero). The lowest
// marked byte is always a true zero: a false mark needs a borrow from a zero below it.
inline unsigned nonZeroPrefix(std::uint64_t word) {
    const std::uint64_t zeros = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
    return zeros == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(zeros) >> 3);
}

// Adds the first `count` (at most 8) bytes of `coded` to the eight bytes at `out`, each byte
// on its own (no carry into the next).
inline void addBytes8(unsigned char* out, std::uint64_t coded, unsigned count) {
    if (count < 8) coded &= (std::uint64_t{1} << (8 * count)) - 1;
    const std::uint64_t old = load64(out);
    const std::uint64_t low = (old & 0x7F7F7F7F7F7F7F7Fu) + (coded & 0x7F7F7F7F7F7F7F7Fu);
    store64(out, low ^ ((old ^ coded) & 0x8080808080808080u));
}

}  // namespace delta
