// CRC-32/ISO-HDLC (IEEE 802.3), the checksum of the package's origCrc values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

std::uint32_t Crc32(const unsigned char* data, std::uint32_t length);

// Continues a CRC-32 over `length` more bytes: pass 0 to start, or the result over the bytes
// before `data` to go on; the fastest path the processor has.
std::uint32_t crc32Update(std::uint32_t crc, const unsigned char* data, std::size_t length);

// Reads all `length` bytes at `offset` of some file, or returns false.
using Crc32Reader = std::function<bool(std::uint64_t offset, unsigned char* out, std::size_t length)>;

// The CRC-32 of the `size` bytes at `offset` that `read` gives, read in windows of 1 MiB
// whatever the size; false when a read fails or the window cannot be had.
bool Crc32OfReads(const Crc32Reader& read, std::uint64_t offset, std::uint64_t size, std::uint32_t& crc);
