// Reference prediction: a target's new place is its range's new start plus its distance into
// the range; a relative field then holds the distance from the field's own new end.
#include "decode/reference_map.h"

#include <algorithm>
#include <new>

namespace delta {

// Builds a bucket table over the sorted ranges, then uses it to move reference fields to where
// their targets went. The table must be rebuilt after the ranges change, since a lookup trusts its
// stored indexes. Prediction turns a field into an old offset, looks up the range holding it and
// converts the moved target back to the field's form; a field whose target lies in no range keeps
// its value.
bool ReferenceMap::index() {
    buckets_.clear();
    if (ranges.empty()) return true;
    const std::uint64_t end = std::uint64_t{ranges.back().oldStart} + ranges.back().length;
    // Three ranges ending at 1000 give a count of 4 and a shift of 8 (1000 >> 8 is 3), so 4
    // buckets plus the closing entry.
    std::size_t count = 1;
    while (count < ranges.size() && count < 65536) count <<= 1;
    shift_ = 0;
    while ((end >> shift_) >= count) ++shift_;
    try {
        buckets_.resize(static_cast<std::size_t>(((end - 1) >> shift_) + 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Ranges and buckets both ascend, so r never steps back and one pass fills the table.
    std::size_t r = 0;
    for (std::size_t b = 0; b + 1 < buckets_.size(); ++b) {
        const std::uint64_t at = std::uint64_t{b} << shift_;
        while (r < ranges.size() && std::uint64_t{ranges[r].oldStart} + ranges[r].length <= at) ++r;
        buckets_[b] = static_cast<std::uint32_t>(r);
    }
    buckets_.back() = static_cast<std::uint32_t>(ranges.size());
    return true;
}

const ReferenceRange* ReferenceMap::find(std::int64_t target) const {
    if (target < 0 || buckets_.empty()) return nullptr;
    const std::uint64_t bucket = static_cast<std::uint64_t>(target) >> shift_;
    if (bucket + 1 >= buckets_.size()) return nullptr;
    const auto b = static_cast<std::size_t>(bucket);
    const auto at = static_cast<std::uint32_t>(target);
    // Among the ranges that reach into the bucket, the first that ends after the target.
    const auto first = ranges.begin() + buckets_[b];
    // The range at buckets_[b + 1] may begin inside this bucket, hence the extra one; the minimum
    // stops at the end of the ranges.
    const auto last = ranges.begin() + std::min<std::size_t>(ranges.size(), buckets_[b + 1] + 1);
    const auto range = std::upper_bound(first, last, at, [](std::uint32_t t, const ReferenceRange& r) {
        return t < std::uint64_t{r.oldStart} + r.length;
    });
    // The search compared range ends only, so the target may lie in the gap before this range.
    if (range == last || at < range->oldStart) return nullptr;
    return &*range;
}

std::uint32_t ReferenceMap::predict(unsigned kind, std::uint32_t value, std::uint32_t oldAt, std::uint32_t newAt) const {
    if (kind == kRelative32) {
        // Value 256 at old offset 1000 targets 1260; a range moved from 1200 to 1500 puts it at
        // 1560, and a field at new offset 1100 gets 1560 - 1104 = 456.
        const std::int64_t target = std::int64_t{oldAt} + 4 + static_cast<std::int32_t>(value);
        const ReferenceRange* range = find(target);
        if (!range) return value;
        const std::int64_t moved = std::int64_t{range->newStart} + (target - range->oldStart);
        return static_cast<std::uint32_t>(moved - (std::int64_t{newAt} + 4));
    }
    if (value < base) return value;
    const ReferenceRange* range = find(value - base);
    if (!range) return value;
    return static_cast<std::uint32_t>(std::uint64_t{range->newStart} + (value - base - range->oldStart) + base);
}

}  // namespace delta
