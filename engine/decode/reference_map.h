// The map of old ranges to their places in the new file that a payload with predicted
// references carries, and the prediction of a moved reference from it: shared by the decoder,
// which reads the map from the control stream, and the encoder, which makes it from its copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

    // Sets up the lookup once the ranges are in (a table of one index per stretch of the old
    // offsets, as many as there are ranges, up to 65536); false when out of memory.
    bool index();
    // The field's new value: its old `value` (at old offset `oldAt`, new offset `newAt`) with
    // its target moved where the map puts it; the old value when no range holds the target.
    std::uint32_t predict(unsigned kind, std::uint32_t value, std::uint32_t oldAt, std::uint32_t newAt) const;

private:
    // The range holding old offset `target`, or null.
    const ReferenceRange* find(std::int64_t target) const;

    // buckets_[b]: the first range that ends after offset b << shift_; one more at the end.
    std::vector<std::uint32_t> buckets_;
    unsigned shift_ = 32;
};

}  // namespace delta
