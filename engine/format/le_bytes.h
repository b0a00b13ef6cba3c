// Little-endian 16- and 32-bit fields at any offset of a byte buffer, as packages and PE
// files store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace le {

// Needs two readable bytes at p but no alignment, since each is read singly. Bytes 34 12 give
// 0x1234.
inline std::uint16_t u16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t u32(const unsigned char* p) {
    // Each byte is widened to unsigned before its shift: as a promoted int, a top byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void put16(unsigned char* p, std::uint16_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void put32(unsigned char* p, std::uint32_t value) {
    // The cast keeps the low 8 bits of each shift, so 0x12345678 is stored as 78 56 34 12.
    for (std::size_t i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void append16(std::vector<unsigned char>& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

inline void append32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace le
