// The parse of one stretch of the new file priced by what it costs after compression: the
// matcher run with a few settings (a short or long growing slack, a shorter least match: real
// rebuilt libraries favour one or another stretch by stretch, by up to a third of the
// payload), each parse's streams compressed quickly, the cheapest kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace delta {

class OldIndex;
class SegmentWriter;

// fresh[begin, end) matched against the index's old file; `recording`: a writer that only
// records its instructions (SegmentWriter(begin)), else one that writes their bytes.
// `progress` grows once by the stretch's bytes. Null when zstd has no memory to price a parse;
// the matcher's own growth may still throw std::bad_alloc. With `threads` above 1 the parses
// after the first run at once (the same one is kept).
std::unique_ptr<SegmentWriter> matchCheapest(const OldIndex& index, const unsigned char* fresh, std::uint64_t begin,
                                             std::uint64_t end, bool recording, std::atomic<std::uint64_t>* progress,
                                             unsigned threads = 1);

// Threads for each stretch's parses when `segments` stretches are matched on `threads`: those
// the stretches leave over.
inline unsigned parseThreadsFor(std::size_t segments, unsigned threads) {
    return segments < threads ? 2 : 1;
}

}  // namespace delta
