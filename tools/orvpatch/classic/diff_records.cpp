// Record computation at memory speed: equal stretches are skipped 32 bytes at a time, changed
// stretches 8 at a time; bytes are looked at one by one only where a word mixes both.
#include "classic/diff_records.h"

#include <cstring>

#include "format/package.h"

namespace diff {

namespace {

// A gap this long costs as much as a second record header, so it splits records.
constexpr std::size_t kSplitGap = package::kRecordHeaderSize;

inline std::uint64_t load(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline std::uint64_t xorAt(const unsigned char* a, const unsigned char* b, std::size_t i) {
    return load(a + i) ^ load(b + i);
}

// True when no byte of the word is zero, i.e. all eight bytes differ.
inline bool allBytesDiffer(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    return ((x - ones) & ~x & highs) == 0;
}

// First position in [from, end) where the files differ, or `end`.
std::size_t firstDifference(const unsigned char* a, const unsigned char* b, std::size_t from, std::size_t end) {
    std::size_t i = from;
    while (end - i >= 32) {
        if ((xorAt(a, b, i) | xorAt(a, b, i + 8) | xorAt(a, b, i + 16) | xorAt(a, b, i + 24)) != 0) break;
        i += 32;
    }
    while (end - i >= 8 && xorAt(a, b, i) == 0) i += 8;
    while (i < end && a[i] == b[i]) ++i;
    return i;
}

// `from` differs. Returns one past the last differing byte of the stretch that begins there,
// the stretch ending at the first kSplitGap equal bytes in a row (or at `end`).
std::size_t endOfChange(const unsigned char* a, const unsigned char* b, std::size_t from, std::size_t end) {
    std::size_t changeEnd = from + 1;
    std::size_t i = from + 1;
    while (i < end && i - changeEnd < kSplitGap) {
        if (end - i >= 8) {
            const std::uint64_t x = xorAt(a, b, i);
            if (x == 0) return changeEnd;  // eight equal bytes from i on: the gap is long enough
            if (allBytesDiffer(x)) {
                i += 8;
                changeEnd = i;
                continue;
            }
        }
        if (a[i] != b[i]) changeEnd = i + 1;
        ++i;
    }
    return changeEnd;
}

}  // namespace

void RunFinder::feed(const unsigned char* oldPiece, const unsigned char* newPiece, std::size_t length) {
    std::size_t at = 0;
    while (at < length) {
        const std::size_t start = firstDifference(oldPiece, newPiece, at, length);
        if (start == length) break;
        const std::size_t stop = endOfChange(oldPiece, newPiece, start, length);
        const auto offset = static_cast<std::uint32_t>(at_ + start);
        const auto runLength = static_cast<std::uint32_t>(stop - start);
        // A change that goes on from the previous piece, or lies closer to its last run than a
        // record header, is that run's: as if the files had been compared whole.
        if (!runs_.empty() && offset - (runs_.back().offset + runs_.back().length) < kSplitGap)
            runs_.back().length = offset + runLength - runs_.back().offset;
        else
            runs_.push_back(package::RecordRange{offset, runLength});
        at = stop;
    }
    at_ += static_cast<std::uint32_t>(length);
}

std::vector<package::RecordRange> RunFinder::finish(std::uint32_t oldSize, std::uint32_t newSize) {
    std::vector<package::RecordRange> runs = std::move(runs_);
    runs_.clear();
    at_ = 0;
    if (newSize > oldSize) {
        // The image has no other source for the tail; a last change close to it joins it.
        if (!runs.empty() && oldSize - (runs.back().offset + runs.back().length) < kSplitGap)
            runs.back().length = newSize - runs.back().offset;
        else
            runs.push_back(package::RecordRange{oldSize, newSize - oldSize});
    }
    return runs;
}

std::vector<package::RecordRange> computeRuns(const unsigned char* oldData, std::uint32_t oldSize,
                                              const unsigned char* newData, std::uint32_t newSize) {
    RunFinder finder;
    finder.feed(oldData, newData, oldSize < newSize ? oldSize : newSize);
    return finder.finish(oldSize, newSize);
}

std::uint64_t payloadSize(const std::vector<package::RecordRange>& runs) {
    std::uint64_t total = 0;
    for (const package::RecordRange& run : runs) total += package::kRecordHeaderSize + run.length;
    return total;
}

}  // namespace diff
