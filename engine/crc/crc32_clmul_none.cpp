// crc32Clmul and crc32Vclmul where the processor family has no carry-less multiplication: the sliced path.
#include "crc/crc32_paths.h"

bool crc32ClmulAvailable() { return false; }

std::uint32_t crc32Clmul(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    return crc32Sliced(crc, data, length);
}

bool crc32VclmulAvailable() { return false; }

std::uint32_t crc32Vclmul(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    return crc32Sliced(crc, data, length);
}
