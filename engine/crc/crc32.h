// CRC-32/ISO-HDLC (IEEE 802.3), the checksum of the package's origCrc values.
#pragma once

#include <cstdint>

std::uint32_t Crc32(const unsigned char* data, std::uint32_t length);
