// crc32Vclmul on x86: CRC-32 by carry-less multiplication on 256-bit vectors (VPCLMULQDQ
// with AVX2), taken only when CPUID and the system's saved vector state allow it; it folds
// 128 bytes a turn, twice what the 128-bit path does, and ends as that path does.
#include <cpuid.h>
#include <immintrin.h>

#include "crc/crc32_clmul_fold_x86.h"
#include "crc/crc32_paths.h"

namespace {

using namespace crc32_clmul_fold;

// The same reflected, shifted-by-one x^n mod P(x) as the 128-bit path, for the distances
// the folds here move the data.
constexpr long long kFold1024Low = 0x01E88EF372;  // n = 4*256+32
constexpr long long kFold1024High = 0x014A7FE880; // n = 4*256-32

// Below this the 128-bit path is as fast and the wide lanes would not fill.
constexpr std::size_t kWideMinimum = 256;

#define ORV_VCLMUL_TARGET __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

ORV_VCLMUL_TARGET inline __m256i fold256(__m256i value, __m256i distance, __m256i next) {
    const __m256i low = _mm256_clmulepi64_epi128(value, distance, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(value, distance, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, next), high);
}

ORV_VCLMUL_TARGET inline __m256i load32(const unsigned char* data, std::size_t offset) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + offset));
}

// The running (uncomplemented) value over `length` bytes, a multiple of 16 and at least
// kWideMinimum. The 32-bit Windows stack is only 4-byte aligned; spilled vectors need more.
ORV_VCLMUL_TARGET __attribute__((force_align_arg_pointer)) std::uint32_t foldBlocks(
    std::uint32_t running, const unsigned char* data, std::size_t length) {
    // Four lanes of 32 bytes each, folded 128 bytes ahead at a time.
    __m256i y0 = _mm256_xor_si256(load32(data, 0), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(running)));
    __m256i y1 = load32(data, 32);
    __m256i y2 = load32(data, 64);
    __m256i y3 = load32(data, 96);
    std::size_t offset = 128;
    const __m256i by1024 = _mm256_set_epi64x(kFold1024High, kFold1024Low, kFold1024High, kFold1024Low);
    for (; length - offset >= 128; offset += 128) {
        y0 = fold256(y0, by1024, load32(data, offset));
        y1 = fold256(y1, by1024, load32(data, offset + 32));
        y2 = fold256(y2, by1024, load32(data, offset + 64));
        y3 = fold256(y3, by1024, load32(data, offset + 96));
    }
    // The eight 16-byte halves in data order into one, then the remaining 16-byte blocks.
    const __m128i distance = by128();
    __m128i x = _mm256_castsi256_si128(y0);
    x = fold(x, distance, _mm256_extracti128_si256(y0, 1));
    x = fold(x, distance, _mm256_castsi256_si128(y1));
    x = fold(x, distance, _mm256_extracti128_si256(y1, 1));
    x = fold(x, distance, _mm256_castsi256_si128(y2));
    x = fold(x, distance, _mm256_extracti128_si256(y2, 1));
    x = fold(x, distance, _mm256_castsi256_si128(y3));
    x = fold(x, distance, _mm256_extracti128_si256(y3, 1));
    return finish(x, data, offset, length);
}

#undef ORV_VCLMUL_TARGET

// The vector registers' upper halves are saved by the system only when XCR0 says so.
bool systemSavesYmm() {
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0x6u) == 0x6u;
}

}  // namespace

bool crc32VclmulAvailable() {
    static const bool available = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
        const bool base = (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0 && (ecx & bit_AVX) != 0 &&
                          (ecx & bit_OSXSAVE) != 0;
        if (!base || !systemSavesYmm()) return false;
        if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
        return (ebx & bit_AVX2) != 0 && (ecx & bit_VPCLMULQDQ) != 0;
    }();
    return available;
}

std::uint32_t crc32Vclmul(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    if (length < kWideMinimum) return crc32Clmul(crc, data, length);
    const std::size_t blocks = length & ~static_cast<std::size_t>(15);
    const std::uint32_t running = foldBlocks(crc ^ 0xFFFFFFFFu, data, blocks);
    return crc32Sliced(running ^ 0xFFFFFFFFu, data + blocks, length - blocks);
}
