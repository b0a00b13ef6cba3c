// The delta entry kind's payload layout, shared by its decoder, its validator check and the
// encoder in orvpatch. docs/package-format.md describes it byte by byte.
#pragma once

#include <cstdint>

namespace delta {

// Payload header: newCrc, the stream codec word, then packed and raw sizes of the three streams.
constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kCrcOffset = 0;
constexpr std::uint32_t kDictionaryOffset = 4;  // the codec word
constexpr std::uint32_t kStreamsOffset = 8;  // packed size, raw size; per stream
constexpr unsigned kStreamCount = 3;
enum Stream : unsigned { kControl = 0, kDifferences = 1, kLiterals = 2 };

// LZMA2 dictionary bounds. The top bound is what the 32-bit installer can afford for its two
// LZMA2 decoders at once; a decoder's dictionary never exceeds its stream's raw size either.
constexpr std::uint32_t kMinDictionary = 4096;
constexpr std::uint32_t kMaxDictionary = 8u << 20;

// The codec word: its top byte names the streams' codec. 0: LZMA2, bzip2, LZMA2, the low bytes
// the LZMA2 dictionary size (every payload written before zstd). 1: zstd for the control and
// literal streams; the lowest byte the log2 of the largest window a zstd stream may use, the
// next the difference stream's codec (0 zstd, 1 bzip2), the third the features: 0 none, 1
// predicted references (the control stream starts with a reference map; op 3 allowed), 2 the
// same with the zero runs' numbers of op 3 copies in the control stream, after their copy's
// instruction (apart from the difference bytes they compress better).
// 2: each stream its own codec (byte 1: two bits per stream, control lowest, then differences,
// then literals; StreamCodec), the lowest byte the log2 of both the largest zstd window and
// the LZMA2 dictionary, the third the features as in 1.
enum Codec : unsigned { kCodecLzma2Bzip2 = 0, kCodecZstd = 1, kCodecPerStream = 2 };
enum DifferenceCodec : unsigned { kDifferencesZstd = 0, kDifferencesBzip2 = 1 };
enum Features : unsigned { kNoFeatures = 0, kPredictedReferences = 1, kPredictedReferencesRunsApart = 2 };
constexpr unsigned kMinZstdWindowLog = 10;
constexpr unsigned kMaxZstdWindowLog = 23;  // 8 MiB, as the LZMA2 dictionary
constexpr std::uint32_t zstdCodecWord(unsigned windowLog, unsigned differences, unsigned features = kNoFeatures) {
    return std::uint32_t{kCodecZstd} << 24 | features << 16 | differences << 8 | windowLog;
}
// Stored: the raw bytes as they are, for payloads a group compresses with their neighbours'.
enum StreamCodec : unsigned { kStreamZstd = 0, kStreamLzma2 = 1, kStreamBzip2 = 2, kStreamStored = 3 };
constexpr unsigned kStreamCodecBits = 2;
// Codec 2, bit 6 of byte 1: the control stream may hold self-copies (kSelfCopyEscape).
constexpr std::uint32_t kSelfCopiesBit = 1u << 14;
constexpr std::uint32_t perStreamCodecWord(unsigned windowLog, const unsigned (&codecs)[3], unsigned features) {
    return std::uint32_t{kCodecPerStream} << 24 | features << 16 |
           (codecs[0] | codecs[1] << kStreamCodecBits | codecs[2] << 2 * kStreamCodecBits) << 8 | windowLog;
}
// Stream `stream`'s codec in a codec 2 word.
constexpr unsigned streamCodecOf(std::uint32_t codecWord, unsigned stream) {
    return (codecWord >> (8 + kStreamCodecBits * stream)) & ((1u << kStreamCodecBits) - 1);
}
// The reference map's ranges (12 bytes each for the reader): at most 768 KiB.
constexpr std::uint32_t kMaxReferenceRanges = 65536;

// Instruction word (LEB128): length << 2 | op; copies are followed by the zigzag LEB128
// distance of their source from the end of the previous copy's source. A copy with predicted
// references codes its differences as a copy with differences does, but a zero run's number
// is its length << 2 | kind: kind 0 a run of length + 1 zeros, 1 or 2 (ReferenceKind) a run of
// length zeros followed by a 4-byte field of that kind, predicted from the reference map.
enum Op : unsigned { kAdd = 0, kCopy = 1, kCopyWithDifferences = 2, kCopyPredicted = 3 };
// With kSelfCopiesBit, the instruction word 0 (an add of length 0) is a self-copy: its length,
// then its distance back from the bytes produced so far, both LEB128; the decoder hands it on
// as an instruction of op kSelfCopy, its source an offset in the new file.
constexpr std::uint64_t kSelfCopyEscape = 0;
constexpr unsigned kSelfCopy = 4;
constexpr unsigned kMaxVarintBytes = 5;

}  // namespace delta
