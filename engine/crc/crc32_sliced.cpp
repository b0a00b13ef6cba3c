// crc32Sliced: CRC-32 sixteen bytes per step (slicing-by-16), the portable fast path.
#include <array>

#include "crc/crc32_paths.h"
#include "format/le_bytes.h"

namespace {

using SliceTables = std::array<std::array<std::uint32_t, 256>, 16>;

// Row 0 is Crc32Table by its definition (n after eight reflected shift steps with
// 0xEDB88320); row k is row k-1 followed by one more zero byte, so row k[n] is the effect
// of byte n when k bytes still follow it in the step. Computed by the compiler, stored as
// read-only data.
constexpr SliceTables makeSliceTables() {
    SliceTables rows{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t value = n;
        for (int step = 0; step < 8; ++step) value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
        rows[0][n] = value;
    }
    for (std::size_t k = 1; k < 16; ++k)
        for (std::size_t n = 0; n < 256; ++n)
            rows[k][n] = (rows[k - 1][n] >> 8) ^ rows[0][rows[k - 1][n] & 0xFFu];
    return rows;
}

constexpr SliceTables kSlices = makeSliceTables();
static_assert(kSlices[0][1] == 0x77073096u && kSlices[0][255] == 0x2D02EF8Du,
              "row 0 must be the standard table");

}  // namespace

std::uint32_t crc32Sliced(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    std::uint32_t running = crc ^ 0xFFFFFFFFu;
    const SliceTables& t = kSlices;
    for (; length >= 16; data += 16, length -= 16) {
        const std::uint32_t a = le::u32(data) ^ running;
        const std::uint32_t b = le::u32(data + 4);
        const std::uint32_t c = le::u32(data + 8);
        const std::uint32_t d = le::u32(data + 12);
        running = t[15][a & 0xFFu] ^ t[14][(a >> 8) & 0xFFu] ^ t[13][(a >> 16) & 0xFFu] ^
                  t[12][a >> 24] ^ t[11][b & 0xFFu] ^ t[10][(b >> 8) & 0xFFu] ^
                  t[9][(b >> 16) & 0xFFu] ^ t[8][b >> 24] ^ t[7][c & 0xFFu] ^
                  t[6][(c >> 8) & 0xFFu] ^ t[5][(c >> 16) & 0xFFu] ^ t[4][c >> 24] ^
                  t[3][d & 0xFFu] ^ t[2][(d >> 8) & 0xFFu] ^ t[1][(d >> 16) & 0xFFu] ^
                  t[0][d >> 24];
    }
    // The last few bytes go through Crc32Table itself.
    return crc32Bytewise(running ^ 0xFFFFFFFFu, data, length);
}
