// The PE image checksum.
#include "pe_checksum.h"

namespace pe {

std::uint32_t imageChecksum(const unsigned char* file, std::size_t size, std::size_t checksumOffset) {
    auto byteAt = [&](std::size_t i) -> std::uint32_t {
        if (i >= size || (i >= checksumOffset && i < checksumOffset + 4)) return 0;
        return file[i];
    };
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; i += 2) {
        sum += byteAt(i) | byteAt(i + 1) << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + size);
}

}  // namespace pe
