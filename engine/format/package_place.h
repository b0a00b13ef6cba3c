// Where an installer carries its package: the resource DATA 4 that `orvpatch installer`
// writes, naming the package appended after the program's image and the CRC-32 that the
// installer checks before it writes anything. Installers made before it carry the package
// as the resource DATA 3 and no checksum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/le_bytes.h"

namespace package {

constexpr std::uint32_t kPackageResourceId = 3;
constexpr std::uint32_t kPlaceResourceId = 4;
constexpr std::size_t kPlaceSize = 24;
// "ORVP", then the layout's version.
constexpr std::uint32_t kPlaceTag = 0x5056524F;
constexpr std::uint32_t kPlaceVersion = 1;

struct Place {
    std::uint64_t offset;  // of the package's first byte in the installer file
    std::uint32_t size;
    std::uint32_t crc;  // CRC-32 of the package's bytes
};

inline void encodePlace(const Place& place, unsigned char (&out)[kPlaceSize]) {
    le::put32(out, kPlaceTag);
    le::put32(out + 4, kPlaceVersion);
    le::put32(out + 8, static_cast<std::uint32_t>(place.offset));
    le::put32(out + 12, static_cast<std::uint32_t>(place.offset >> 32));
    le::put32(out + 16, place.size);
    le::put32(out + 20, place.crc);
}

// False unless `bytes` is a place of this layout.
inline bool decodePlace(const unsigned char* bytes, std::size_t size, Place& place) {
    if (size != kPlaceSize || le::u32(bytes) != kPlaceTag || le::u32(bytes + 4) != kPlaceVersion) return false;
    place.offset = le::u32(bytes + 8) | std::uint64_t{le::u32(bytes + 12)} << 32;
    place.size = le::u32(bytes + 16);
    place.crc = le::u32(bytes + 20);
    return true;
}

}  // namespace package
