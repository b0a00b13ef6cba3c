// The map of old ranges to their places in the new file that a payload with predicted
// references carries, and the prediction of a moved reference from it: shared by the decoder,
// which reads the map from the control stream, and the encoder, which makes it from its copies.
// A target's new place is its range's new start plus its distance into the range; a relative
// field then holds the distance from the field's own new end. The lookup is inline: the decoder
// makes one for each of millions of fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/label_table.h"

namespace delta {

// A 4-byte little-endian field of a copy with predicted references: a relative one (an x86
// call or jump: its target is the offset after the field plus the value) or an absolute one
// (an address: the target is the value less the map's base).
enum ReferenceKind : unsigned { kRelative32 = 1, kAbsolute32 = 2 };

struct ReferenceRange {
    std::uint32_t oldStart;
    std::uint32_t length;
    std::uint32_t newStart;
};

class ReferenceMap {
public:
    std::uint32_t base = 0;
    std::vector<ReferenceRange> ranges;  // by oldStart, none overlapping
    // With labelled references: a field whose old target has a label takes the label's new
    // target; the ranges serve the others.
    const LabelTable* labels = nullptr;

    // Sets up the lookup once the ranges are in (a table of one index per stretch of the old
    // offsets, four stretches for each range, up to 65536); false when out of memory.
    bool index();

    // The map as a lookup of plain values, for a loop that stores through a byte pointer (which
    // may point anywhere, so that the map's own fields would be read again for every field).
    // Valid while the map is left unchanged.
    class Lookup {
    public:
        explicit Lookup(const ReferenceMap& map)
            : ranges_(map.ranges.data()), rangeCount_(map.ranges.size()), stretches_(map.stretches_.data()),
              stretchCount_(map.stretches_.size()), shift_(map.shift_), base_(map.base), labels_(map.labels) {}

        // The field's new value: its old `value` (at old offset `oldAt`, new offset `newAt`)
        // with its target moved where the map puts it; the old value when no range holds it.
        std::uint32_t predict(unsigned kind, std::uint32_t value, std::uint32_t oldAt, std::uint32_t newAt) const {
            // One lookup for either kind (an absolute value below the base aims at a negative
            // offset, which no range holds); the new value modulo 2^32 from the target's new place.
            const bool relative = kind == kRelative32;
            if (labels_) {
                if (const Label* label = labels_->find(kind, relative ? oldAt + 4u + value : value))
                    return relative ? label->newTarget - (newAt + 4u) : label->newTarget;
            }
            const std::int64_t target = relative ? std::int64_t{oldAt} + 4 + static_cast<std::int32_t>(value)
                                                 : std::int64_t{value} - std::int64_t{base_};
            const ReferenceRange* range = find(target);
            if (!range) return value;
            const std::uint32_t moved = range->newStart + (static_cast<std::uint32_t>(target) - range->oldStart);
            return moved + (relative ? 0u - (newAt + 4u) : base_);
        }

    private:
        // The range holding old offset `target`, or null.
        const ReferenceRange* find(std::int64_t target) const {
            if (target < 0 || stretchCount_ == 0) return nullptr;
            const std::uint64_t bucket = static_cast<std::uint64_t>(target) >> shift_;
            if (bucket + 1 >= stretchCount_) return nullptr;
            const auto b = static_cast<std::size_t>(bucket);
            const auto at = static_cast<std::uint32_t>(target);
            // Most often the first range that reaches into the target's stretch; else the one
            // after it; else among the ranges that reach into the stretch, the first that ends
            // after the target.
            const std::size_t first = stretches_[b];
            if (at - ranges_[first].oldStart < ranges_[first].length) return ranges_ + first;
            const std::size_t last = std::min<std::size_t>(rangeCount_, stretches_[b + 1] + std::size_t{1});
            if (first + 1 < last && at - ranges_[first + 1].oldStart < ranges_[first + 1].length) return ranges_ + first + 1;
            const ReferenceRange* const range =
                std::upper_bound(ranges_ + first, ranges_ + last, at,
                                 [](std::uint32_t t, const ReferenceRange& r) { return t < std::uint64_t{r.oldStart} + r.length; });
            if (range == ranges_ + last || at < range->oldStart) return nullptr;
            return range;
        }

        const ReferenceRange* ranges_;
        std::size_t rangeCount_;
        const std::uint32_t* stretches_;
        std::size_t stretchCount_;
        unsigned shift_;
        std::uint32_t base_;
        const LabelTable* labels_;
    };

    // Lookup::predict over this map as it is now.
    std::uint32_t predict(unsigned kind, std::uint32_t value, std::uint32_t oldAt, std::uint32_t newAt) const {
        return Lookup(*this).predict(kind, value, oldAt, newAt);
    }

private:
    // stretches_[b]: the first range that ends after offset b << shift_; one more at the end
    // (the count of ranges).
    std::vector<std::uint32_t> stretches_;
    unsigned shift_ = 32;
};

}  // namespace delta
