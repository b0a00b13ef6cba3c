// The 128-bit end shared by the x86 carry-less multiplication paths: folding 16-byte blocks
// and reducing the last 128 bits to the CRC. Forced inline, so that each path's callers
// compile it for their own wider target.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define ORV_CLMUL_FOLD_TARGET __attribute__((target("pclmul,sse4.1"), always_inline))

namespace crc32_clmul_fold {

// Folding constants of the reflected polynomial 0xEDB88320: each is x^n mod P(x), bit
// reflected and shifted left by one, for the distance n the fold moves the data.
constexpr long long kFold128Low = 0x01751997D0;   // n = 128+32
constexpr long long kFold128High = 0x00CCAA009E;  // n = 128-32
constexpr long long kFold64 = 0x0163CD6124;       // n = 64
// Barrett reduction: P(x) with its x^32 term, and floor(x^64 / P(x)), both reflected.
constexpr long long kPolynomial = 0x01DB710641;
constexpr long long kBarrettQuotient = 0x01F7011641;

ORV_CLMUL_FOLD_TARGET inline __m128i by128() { return _mm_set_epi64x(kFold128High, kFold128Low); }

// 128 bits folded over `distance` onto the next 16 bytes of data.
ORV_CLMUL_FOLD_TARGET inline __m128i fold(__m128i value, __m128i distance, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(value, distance, 0x00);
    const __m128i high = _mm_clmulepi64_si128(value, distance, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

ORV_CLMUL_FOLD_TARGET inline __m128i load16(const unsigned char* data, std::size_t offset) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + offset));
}

// Folds the 16-byte blocks of data[offset, length) onto `x`, then reduces it to the
// running (uncomplemented) 32-bit value.
ORV_CLMUL_FOLD_TARGET inline std::uint32_t finish(__m128i x, const unsigned char* data, std::size_t offset,
                                                  std::size_t length) {
    const __m128i distance = by128();
    for (; offset < length; offset += 16) x = fold(x, distance, load16(data, offset));

    // 128 bits to 64: the low half moves over 64 bits onto the high half.
    const __m128i low32Mask = _mm_setr_epi32(-1, 0, -1, 0);
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, distance, 0x10), _mm_srli_si128(x, 8));
    // 64 bits to 32 + 32: the low 32 bits move over 32 bits onto the rest.
    const __m128i by64 = _mm_set_epi64x(0, kFold64);
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32Mask), by64, 0x00), _mm_srli_si128(x, 4));
    // Barrett reduction to the 32-bit remainder.
    const __m128i barrett = _mm_set_epi64x(kBarrettQuotient, kPolynomial);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32Mask), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32Mask), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

}  // namespace crc32_clmul_fold

#undef ORV_CLMUL_FOLD_TARGET
