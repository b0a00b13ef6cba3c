// crc32Clmul on x86: CRC-32 by carry-less multiplication (PCLMULQDQ, SSE4.1), taken only
// when CPUID reports both, so the binary still runs on processors without them.
#include <cpuid.h>
#include <immintrin.h>

#include "crc32_paths.h"

namespace {

// Folding constants of the reflected polynomial 0xEDB88320: each is x^n mod P(x), bit
// reflected and shifted left by one, for the distance n the fold moves the data.
constexpr long long kFold512Low = 0x0154442BD4;   // n = 4*128+32
constexpr long long kFold512High = 0x01C6E41596;  // n = 4*128-32
constexpr long long kFold128Low = 0x01751997D0;   // n = 128+32
constexpr long long kFold128High = 0x00CCAA009E;  // n = 128-32
constexpr long long kFold64 = 0x0163CD6124;       // n = 64
// Barrett reduction: P(x) with its x^32 term, and floor(x^64 / P(x)), both reflected.
constexpr long long kPolynomial = 0x01DB710641;
constexpr long long kBarrettQuotient = 0x01F7011641;

#define ORV_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// 128 bits folded over `distance` onto the next 16 bytes of data.
ORV_CLMUL_TARGET inline __m128i fold(__m128i value, __m128i distance, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(value, distance, 0x00);
    const __m128i high = _mm_clmulepi64_si128(value, distance, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

ORV_CLMUL_TARGET inline __m128i load16(const unsigned char* data, std::size_t offset) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + offset));
}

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
    const __m128i by128 = _mm_set_epi64x(kFold128High, kFold128Low);
    __m128i x = fold(x0, by128, x1);
    x = fold(x, by128, x2);
    x = fold(x, by128, x3);
    for (; offset < length; offset += 16) x = fold(x, by128, load16(data, offset));

    // 128 bits to 64: the low half moves over 64 bits onto the high half.
    const __m128i low32Mask = _mm_setr_epi32(-1, 0, -1, 0);
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, by128, 0x10), _mm_srli_si128(x, 8));
    // 64 bits to 32 + 32: the low 32 bits move over 32 bits onto the rest.
    const __m128i by64 = _mm_set_epi64x(0, kFold64);
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32Mask), by64, 0x00),
                      _mm_srli_si128(x, 4));
    // Barrett reduction to the 32-bit remainder.
    const __m128i barrett = _mm_set_epi64x(kBarrettQuotient, kPolynomial);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32Mask), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32Mask), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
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
