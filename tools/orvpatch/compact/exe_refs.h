// What an executable's headers say about its reference fields, for labelling them: whether the
// file is an x86 or x64 PE or ELF image, and the range its absolute addresses fall in. A file
// whose headers do not hold together is no image: its payload is written without labels.
#pragma once

#include <cstdint>

namespace delta {

struct ImageShape {
    bool image = false;
    bool x64 = false;  // RIP-relative operands
    // Absolute 32-bit fields (or the low half of 64-bit ones) hold addresses in [low, high);
    // empty where no address range can be told from small numbers (an ELF library at 0).
    std::uint32_t absoluteLow = 0;
    std::uint32_t absoluteHigh = 0;
};

ImageShape imageShape(const unsigned char* data, std::uint64_t size);

// Whether the 4 bytes at `at` of `data` (`size` bytes) may be the field of an x86 relative
// call or jump (E8, E9, 0F 80-8F) or, for x64, a RIP-relative operand (a ModRM byte of mod 0,
// r/m 5): told by the bytes before it alone.
bool mayBeRelativeField(const unsigned char* data, std::uint64_t at, bool x64);

}  // namespace delta
