// crc32Clmul on x86: CRC-32 by carry-less multiplication (PCLMULQDQ, SSE4.1), taken only
// when CPUID reports both, so the binary still runs on processors without them.
#include <cpuid.h>
#include <immintrin.h>

#include "crc/crc32_clmul_fold_x86.h"
#include "crc/crc32_paths.h"

namespace {

using namespace crc32_clmul_fold;

// The reflected, shifted-by-one x^n mod P(x), as in crc32_clmul_fold_x86.h, for the four-lane fold.
constexpr long long kFold512Low = 0x0154442BD4;   // n = 4*128+32
constexpr long long kFold512High = 0x01C6E41596;  // n = 4*128-32

#define ORV_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// The running (uncomplemented) value over `length` bytes, a multiple of 16 and at least 64.
// The 32-bit Windows stack is only 4-byte aligned; the spilled vectors need 16.
ORV_CLMUL_TARGET __attribute__((force_align_arg_pointer)) std::uint32_t foldBlocks(
    std::uint32_t running, const unsigned char* data, std::size_t length) {
    // Four lanes of 16 bytes each, folded 64 bytes ahead at a time.
    __m128i x0 = _mm_xor_si128(load16(data, 0), _mm_cvtsi32_si128(static_cast<int>(running)));
    __m128i x1 = load16(data, 16);
    __m128i x2 = load16(data, 32);
    __m128i x3 = load16(data, 48);
    std::size_t offset = 64;
    const __m128i by512 = _mm_set_epi64x(kFold512High, kFold512Low);
    for (; length - offset >= 64; offset += 64) {
        x0 = fold(x0, by512, load16(data, offset));
        x1 = fold(x1, by512, load16(data, offset + 16));
        x2 = fold(x2, by512, load16(data, offset + 32));
        x3 = fold(x3, by512, load16(data, offset + 48));
    }
    // The four lanes into one, then the remaining 16-byte blocks.
    const __m128i distance = by128();
    __m128i x = fold(x0, distance, x1);
    x = fold(x, distance, x2);
    x = fold(x, distance, x3);
    return finish(x, data, offset, length);
}

#undef ORV_CLMUL_TARGET

}  // namespace

bool crc32ClmulAvailable() {
    static const bool available = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0 &&
               (ecx & bit_SSE4_1) != 0;
    }();
    return available;
}

std::uint32_t crc32Clmul(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    if (length < 64) return crc32Sliced(crc, data, length);
    const std::size_t blocks = length & ~static_cast<std::size_t>(15);
    const std::uint32_t running = foldBlocks(crc ^ 0xFFFFFFFFu, data, blocks);
    return crc32Sliced(running ^ 0xFFFFFFFFu, data + blocks, length - blocks);
}
