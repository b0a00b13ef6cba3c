// The delta matcher: finds where the new file's content lies in the old file (any offset,
// either direction) with a hash index of the whole old file, and writes copies, copies with
// differences and literals for a stretch of the new file to a SegmentWriter; its work is
// linear in the stretch's size whatever the content.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace delta {

class SegmentWriter;

// How many bytes a and b have equal from their start, at most `limit`.
std::uint64_t commonLength(const unsigned char* a, const unsigned char* b, std::uint64_t limit);

// The old file's 8-byte blocks at a stride that keeps the index within 2^bits entries at
// half load (every offset for a file of up to 2^(bits-1) bytes). Read-only once built, so
// shared by the threads that match.
class OldIndex {
public:
    // False when the table cannot be allocated.
    bool build(const unsigned char* old, std::uint64_t size, unsigned bits);
    // Asks for the slots of the block at `fresh` ahead of its lookup.
    void prefetch(const unsigned char* fresh) const;
    // The longest match for fresh[0, limit) among the indexed blocks equal to its first 8,
    // when longer than `len`.
    void best(const unsigned char* fresh, std::uint64_t limit, std::uint64_t& pos, std::uint64_t& len) const;
    const unsigned char* old() const { return old_; }
    std::uint64_t size() const { return size_; }

private:
    std::uint64_t hash(const unsigned char* at) const;

    const unsigned char* old_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t stride_ = 1;
    unsigned bits_ = 0;
    unsigned positionBits_ = 0;  // an entry: position / stride + 1, above it a tag of the hash
    std::vector<std::uint32_t> slots_;
};

struct MatchSettings {
    // A match grows forwards until its score (agreeing bytes less differing ones) falls this
    // far below its best, or a longer exact match at another offset takes over.
    std::int64_t growSlack;
    // A match at a new offset is taken from this length.
    std::int64_t minMatch;
};

// Instructions for fresh[begin, end) into `out`; `progress`, when given, grows by the bytes
// done. Throws std::bad_alloc when out of memory.
void matchRange(const OldIndex& index, const unsigned char* fresh, std::uint64_t begin, std::uint64_t end,
                SegmentWriter& out, std::atomic<std::uint64_t>* progress, const MatchSettings& settings);

}  // namespace delta
