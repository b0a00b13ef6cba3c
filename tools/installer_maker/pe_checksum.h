// The PE image checksum, as the Windows loader checks it for drivers and signed files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

// Sum of the file's 16-bit little-endian words with end-around carry, the four bytes of
// the CheckSum field at `checksumOffset` counted as zero, plus the file's length.
std::uint32_t imageChecksum(const unsigned char* file, std::size_t size, std::size_t checksumOffset);

// The same over a file given piece by piece, its CheckSum field already zero.
class ChecksumStream {
public:
    void add(const unsigned char* data, std::size_t size);
    std::uint32_t finish() const;

private:
    std::uint64_t sum_ = 0;
    std::uint64_t length_ = 0;
    bool odd_ = false;  // a low byte is waiting for its high byte
    unsigned char low_ = 0;
};

}  // namespace pe
