// The individual CRC-32 paths behind Crc32, for its dispatch, the tests and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>

// Every path continues a CRC: pass 0 to start, or the result over the bytes before `data`
// to go on. All return the same value for the same bytes.
using Crc32Path = std::uint32_t (*)(std::uint32_t crc, const unsigned char* data,
                                    std::size_t length);

// One byte per step with Crc32Table: the definition the others are measured against.
std::uint32_t crc32Bytewise(std::uint32_t crc, const unsigned char* data, std::size_t length);

// Sixteen bytes per step with tables derived at compile time; any processor.
std::uint32_t crc32Sliced(std::uint32_t crc, const unsigned char* data, std::size_t length);

// Carry-less multiplication folding; call only when crc32ClmulAvailable() is true.
// Where the processor family has no such instructions it is the sliced path.
std::uint32_t crc32Clmul(std::uint32_t crc, const unsigned char* data, std::size_t length);
bool crc32ClmulAvailable();

// The same folding on 256-bit vectors (VPCLMULQDQ, AVX2); call only when
// crc32VclmulAvailable() is true. Elsewhere it is the sliced path.
std::uint32_t crc32Vclmul(std::uint32_t crc, const unsigned char* data, std::size_t length);
bool crc32VclmulAvailable();

// The fastest of the paths this processor runs, chosen once.
Crc32Path crc32FastestPath();

// Crc32Table itself, for the tests.
const std::uint32_t* crc32ByteTable();
