// The PE image checksum, as the Windows loader checks it for drivers and signed files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

// Sum of the file's 16-bit little-endian words with end-around carry, the four bytes of
// the CheckSum field at `checksumOffset` counted as zero, plus the file's length.
std::uint32_t imageChecksum(const unsigned char* file, std::size_t size, std::size_t checksumOffset);

}  // namespace pe
