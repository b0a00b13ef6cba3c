// The codec of each of a delta payload's three streams, chosen by what it compresses to:
// zstd (already written as the streams came, and again at a high level when they came at a
// low one), LZMA2 with settings per stream, or bzip2, the
// smallest kept while the reader's decoding time for the whole payload stays within the time
// the new file takes to write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/delta_format.h"

namespace delta {

struct StreamCandidates {
    // Raw bytes of each stream (control, differences, literals); null for one too long to
    // have been kept, which stays as zstd wrote it.
    const std::vector<unsigned char>* raw[kStreamCount];
    std::uint64_t rawSize[kStreamCount];
    // Each stream as zstd wrote it.
    const std::vector<unsigned char>* zstd[kStreamCount];
    unsigned windowLog;
    std::uint64_t newSize;
    unsigned threads;
    int zstdLevel;  // of the zstd streams given
};

// The zstd level a stream is also tried at when it came at a lower one.
constexpr int kHighZstdLevel = 19;

struct StreamChoice {
    unsigned codec[kStreamCount] = {kStreamZstd, kStreamZstd, kStreamZstd};
    // The packed bytes of a stream compressed here (empty: the zstd stream as it came).
    std::vector<unsigned char> packed[kStreamCount];
};

// Decoding seconds the reader may spend on a file's streams, and what one stream of `raw`
// bytes costs it in `codec` (speeds measured on the real releases' streams).
double decodingBudget(std::uint64_t newSize);
double decodingCost(unsigned codec, std::uint64_t raw);

bool chooseStreams(const StreamCandidates& in, StreamChoice& out, std::string& error);

// One stream compressed whole, for the choice and its tests: LZMA2 with the settings of
// stream `stream` and a dictionary of 2^windowLog, in independent pieces of `piece` bytes on
// `threads` threads when it is long; or bzip2; or zstd at `level` on `threads` workers.
constexpr std::size_t kLzma2Piece = 32u << 20;
bool packLzma2(const std::vector<unsigned char>& raw, unsigned stream, unsigned windowLog, unsigned threads,
               std::vector<unsigned char>& packed, std::size_t piece = kLzma2Piece);
bool packBzip2(const std::vector<unsigned char>& raw, std::vector<unsigned char>& packed);
bool packZstd(const std::vector<unsigned char>& raw, unsigned windowLog, unsigned threads, int level,
              std::vector<unsigned char>& packed, int overlapLog = 0);

}  // namespace delta
