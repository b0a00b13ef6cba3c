// Reference planning. The map: every copy's old range with where it went, by old offset, the
// first copy of an old byte kept where copies overlap, neighbours of the same shift joined; the
// longest ranges kept when there are more than the format allows. The base: of an x86 image
// the image base plus each section's distance between address and file offset, else the usual
// bases of programs and libraries; the one that predicts the most sampled fields is taken.
#include "compact/reference_plan.h"

#include <algorithm>

#include "format/delta_format.h"
#include "format/le_bytes.h"

namespace delta {

namespace {

// Sampled: up to this many bytes of copies with differences from each of up to kSampled
// segments spread over the file.
constexpr std::uint64_t kSampleBytes = 256u << 10;
constexpr std::size_t kSampled = 64;
// Predicting pays once this many sampled fields predict (a wrong guess of 32 bits is rare)
// and the fields it is expected to spare, about 2 bytes each, outweigh the map, about 6 bytes
// a range (measured on the benchmark's executable and archive).
constexpr std::uint64_t kWorthFields = 16;
constexpr std::uint64_t kFieldSaves = 2;
constexpr std::uint64_t kRangeCosts = 6;

void joinSameShift(std::vector<ReferenceRange>& ranges) {
    std::size_t kept = 0;
    for (const ReferenceRange& r : ranges) {
        if (kept > 0) {
            ReferenceRange& last = ranges[kept - 1];
            if (std::int64_t{last.newStart} - last.oldStart == std::int64_t{r.newStart} - r.oldStart) {
                last.length = r.oldStart + r.length - last.oldStart;
                continue;
            }
        }
        ranges[kept++] = r;
    }
    ranges.resize(kept);
}

void buildMap(const std::vector<std::vector<Found>>& found, ReferenceMap& map) {
    std::vector<ReferenceRange>& ranges = map.ranges;
    ranges.clear();
    for (const auto& segment : found)
        for (const Found& f : segment)
            if (f.op != kAdd) ranges.push_back({f.source, f.length, f.newStart});
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const ReferenceRange& a, const ReferenceRange& b) { return a.oldStart < b.oldStart; });
    // Overlaps clipped: each old byte keeps its first copy.
    std::size_t kept = 0;
    std::uint64_t end = 0;
    for (ReferenceRange r : ranges) {
        if (r.oldStart < end) {
            const std::uint64_t cut = end - r.oldStart;
            if (cut >= r.length) continue;
            r.oldStart += static_cast<std::uint32_t>(cut);
            r.newStart += static_cast<std::uint32_t>(cut);
            r.length -= static_cast<std::uint32_t>(cut);
        }
        ranges[kept++] = r;
        end = std::uint64_t{r.oldStart} + r.length;
    }
    ranges.resize(kept);
    joinSameShift(ranges);
    if (ranges.size() > kMaxReferenceRanges) {
        std::nth_element(ranges.begin(), ranges.begin() + kMaxReferenceRanges, ranges.end(),
                         [](const ReferenceRange& a, const ReferenceRange& b) { return a.length > b.length; });
        ranges.resize(kMaxReferenceRanges);
        std::sort(ranges.begin(), ranges.end(),
                  [](const ReferenceRange& a, const ReferenceRange& b) { return a.oldStart < b.oldStart; });
        joinSameShift(ranges);
    }
}

// Image bases worth trying for absolute addresses: a 32-bit x86 image's own, then the usual.
std::vector<std::uint32_t> candidateBases(const unsigned char* old, std::uint64_t size) {
    std::vector<std::uint32_t> bases;
    if (size >= 64 && old[0] == 'M' && old[1] == 'Z') {
        const std::uint32_t pe = le::u32(old + 60);
        if (std::uint64_t{pe} + 24 + 96 <= size && le::u32(old + pe) == 0x00004550u &&
            le::u16(old + pe + 24) == 0x10Bu) {
            const std::uint32_t imageBase = le::u32(old + pe + 24 + 28);
            const unsigned sections = le::u16(old + pe + 6);
            const std::uint64_t table = std::uint64_t{pe} + 24 + le::u16(old + pe + 20);
            for (unsigned i = 0; i < sections && i < 16 && table + 40 * (i + 1) <= size; ++i) {
                const unsigned char* s = old + table + 40 * i;
                bases.push_back(imageBase + le::u32(s + 12) - le::u32(s + 20));
            }
            bases.push_back(imageBase);
        }
    }
    bases.push_back(0x400000u);
    bases.push_back(0x10000000u);
    std::sort(bases.begin(), bases.end());
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
    return bases;
}

}  // namespace

bool planReferences(const std::vector<std::vector<Found>>& found, const unsigned char* old, std::uint64_t oldSize,
                    const unsigned char* fresh, ReferenceMap& map) {
    buildMap(found, map);
    if (map.ranges.empty() || !map.index()) return false;
    const std::vector<std::uint32_t> bases = candidateBases(old, oldSize);
    std::vector<std::uint64_t> absolute(bases.size(), 0);
    std::uint64_t relative = 0;
    std::uint64_t sampledBytes = 0;
    std::uint64_t differingBytes = 0;  // of every copy with differences
    for (const auto& segment : found)
        for (const Found& f : segment)
            if (f.op == kCopyWithDifferences) differingBytes += f.length;
    const std::size_t step = std::max<std::size_t>(1, found.size() / kSampled);
    for (std::size_t i = 0; i < found.size(); i += step) {
        std::uint64_t sampled = 0;
        for (const Found& f : found[i]) {
            if (f.op != kCopyWithDifferences) continue;
            const unsigned char* o = old + f.source;
            const unsigned char* n = fresh + f.newStart;
            for (std::uint32_t at = 0; at + 4 <= f.length; ++at) {
                if (o[at] == n[at]) continue;
                const std::uint32_t before = le::u32(o + at);
                const std::uint32_t after = le::u32(n + at);
                if (map.predict(kRelative32, before, f.source + at, f.newStart + at) == after) {
                    ++relative;
                    at += 3;
                    continue;
                }
                for (std::size_t b = 0; b < bases.size(); ++b) {
                    map.base = bases[b];
                    if (map.predict(kAbsolute32, before, f.source + at, f.newStart + at) == after) ++absolute[b];
                }
            }
            sampled += f.length;
            if (sampled >= kSampleBytes) break;
        }
        sampledBytes += sampled;
    }
    const std::size_t best = static_cast<std::size_t>(std::max_element(absolute.begin(), absolute.end()) - absolute.begin());
    map.base = bases[best];
    const std::uint64_t predicted = relative + absolute[best];
    if (predicted < kWorthFields || sampledBytes == 0) return false;
    return static_cast<double>(predicted) * static_cast<double>(differingBytes) / static_cast<double>(sampledBytes) *
               kFieldSaves >
           static_cast<double>(map.ranges.size() * kRangeCosts);
}

}  // namespace delta
