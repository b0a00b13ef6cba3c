// Predicted references of a delta payload (features 1 and 2): the map's lookup and the
// prediction it gives (a target's new place is its range's new start plus its distance into the
// range; a relative field then holds the distance from the field's own new end), the map read
// from the head of the control stream, and the difference bytes of copies with predicted
// references, whose zero runs may end in a 4-byte field produced from its old value and the map.
#include <algorithm>
#include <cstring>
#include <new>

#include "decode/delta_decoder.h"
#include "decode/reference_map.h"
#include "format/delta_format.h"
#include "format/le_bytes.h"

namespace delta {


bool ReferenceMap::index() {
    buckets_.clear();
    if (ranges.empty()) return true;
    const std::uint64_t end = std::uint64_t{ranges.back().oldStart} + ranges.back().length;
    std::size_t count = 1;
    while (count < ranges.size() && count < 65536) count <<= 1;
    shift_ = 0;
    while ((end >> shift_) >= count) ++shift_;
    try {
        buckets_.resize(static_cast<std::size_t>(((end - 1) >> shift_) + 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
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
    // Most often the bucket's first range; else among the ranges that reach into the bucket,
    // the first that ends after the target.
    const ReferenceRange& likely = ranges[buckets_[b]];
    if (at - likely.oldStart < likely.length) return &likely;
    using Step = std::vector<ReferenceRange>::difference_type;
    const auto first = ranges.begin() + static_cast<Step>(buckets_[b]);
    const auto last = ranges.begin() + static_cast<Step>(std::min<std::size_t>(ranges.size(), buckets_[b + 1] + std::size_t{1}));
    const auto range = std::upper_bound(first, last, at, [](std::uint32_t t, const ReferenceRange& r) {
        return t < std::uint64_t{r.oldStart} + r.length;
    });
    if (range == last || at < range->oldStart) return nullptr;
    return &*range;
}

std::uint32_t ReferenceMap::predict(unsigned kind, std::uint32_t value, std::uint32_t oldAt, std::uint32_t newAt) const {
    if (kind == kRelative32) {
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

namespace {

constexpr const char* kMapEnds = "the reference map runs past the end of the control stream";
constexpr const char* kMapNumberTooLong = "a reference map number takes more than 5 bytes";

}  // namespace

Decoder::Result Decoder::readReferenceMap() {
    std::uint64_t base = 0;
    std::uint64_t count = 0;
    Result read = varint(control_, base, kMapEnds, kMapNumberTooLong);
    if (read == Result::ok) read = varint(control_, count, kMapEnds, kMapNumberTooLong);
    if (read != Result::ok) return read;
    if (base > 0xFFFFFFFFu) return fail("the reference map's base passes 4 GiB");
    if (count > kMaxReferenceRanges) return fail("the reference map holds more than 65536 ranges");
    map_.base = static_cast<std::uint32_t>(base);
    try {
        map_.ranges.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        fault_ = "not enough memory to decode a delta payload";
        return Result::noMemory;
    }
    std::uint64_t end = 0;  // of the previous range, in the old file
    std::int64_t shift = 0;  // new start less old start of the previous range
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t gap = 0;
        std::uint64_t length = 0;
        std::uint64_t zigzag = 0;
        read = varint(control_, gap, kMapEnds, kMapNumberTooLong);
        if (read == Result::ok) read = varint(control_, length, kMapEnds, kMapNumberTooLong);
        if (read == Result::ok) read = varint(control_, zigzag, kMapEnds, kMapNumberTooLong);
        if (read != Result::ok) return read;
        ++length;  // stored less one
        shift += (zigzag & 1) ? -static_cast<std::int64_t>(zigzag >> 1) - 1 : static_cast<std::int64_t>(zigzag >> 1);
        const std::uint64_t start = end + gap;
        const std::int64_t newStart = static_cast<std::int64_t>(start) + shift;
        if (start + length > oldSize_) return fail("a reference map range reaches outside the old file");
        if (newStart < 0 || static_cast<std::uint64_t>(newStart) + length > newSize_)
            return fail("a reference map range is placed outside the new file");
        map_.ranges.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length),
                               static_cast<std::uint32_t>(newStart)});
        end = start + length;
    }
    if (!map_.index()) {
        fault_ = "not enough memory to decode a delta payload";
        return Result::noMemory;
    }
    return Result::ok;
}

void Decoder::advancePredicted(std::size_t& at, std::size_t& size, std::size_t n) {
    at += n;
    size -= n;
    predictedNew_ += static_cast<std::uint32_t>(n);
    predictedOld_ += static_cast<std::uint32_t>(n);
    predictedLeft_ -= n;
}

Decoder::Result Decoder::startRun(std::uint64_t word) {
    const unsigned kind = static_cast<unsigned>(word & 3);
    if (kind == 3) return fail("unknown kind of predicted reference");
    if (kind == 0) {
        zeroRun_ = (word >> 2) + 1;
        return Result::ok;
    }
    // A field lies inside its copy, after its run.
    if ((word >> 2) + 4 > predictedLeft_) return fail("a predicted reference reaches past its copy");
    zeroRun_ = word >> 2;
    fieldKind_ = kind;
    return Result::ok;
}

Decoder::Result Decoder::addPredicted(unsigned char* out, std::size_t size, const unsigned char* after,
                                      std::size_t afterSize) {
    if (size > owedDifferences_ || size > predictedLeft_)
        return fail("difference bytes read beyond what the instructions claim");
    owedDifferences_ -= size;
    constexpr const char* kLongRun = "a zero run's length takes more than 5 bytes";
    constexpr const char* kEnds = "the difference stream ends before the bytes its instructions take";
    constexpr const char* kRunsEnd = "a zero run's number runs past the end of the control stream";
    std::size_t at = 0;  // into `out`, which a skip does not have
    while (size > 0) {
        if (fieldAt_ != fieldEnd_) {
            const std::size_t n = std::min<std::size_t>(fieldEnd_ - fieldAt_, size);
            if (out) std::memcpy(out + at, field_ + fieldAt_, n);
            fieldAt_ += static_cast<unsigned>(n);
            advancePredicted(at, size, n);
            continue;
        }
        if (zeroRun_ > 0) {
            const std::size_t zeros = static_cast<std::size_t>(std::min<std::uint64_t>(zeroRun_, size));
            zeroRun_ -= zeros;
            advancePredicted(at, size, zeros);
            continue;
        }
        if (fieldKind_ != 0) {
            // The field's old value: what of it this call holds, the rest from `after`.
            unsigned char old[4] = {};
            const std::size_t here = std::min<std::size_t>(4, size);
            if (afterSize < 4 - here) return fail("a predicted reference's old bytes were not given");
            if (out) {
                std::memcpy(old, out + at, here);
                std::memcpy(old + here, after, 4 - here);
                le::put32(field_, map_.predict(fieldKind_, le::u32(old), predictedOld_, predictedNew_));
            }
            fieldAt_ = 0;
            fieldEnd_ = 4;
            fieldKind_ = 0;
            continue;
        }
        if (coded_.drained()) {
            unsigned char first = 0;
            const Result read = byte(coded_, first, kEnds);
            if (read != Result::ok) return read;
            --coded_.at;  // refilled: taken below with the rest
        }
        // Units (a changed byte, or a zero and its number) taken straight from the buffer while
        // it holds the longest one; a field wholly in this call is produced on the spot.
        const unsigned char* coded = coded_.bytes + coded_.at;
        const unsigned char* const fastEnd =
            coded_.bytes + coded_.end - std::min<std::size_t>(coded_.end - coded_.at, 1 + kMaxVarintBytes);
        while (size > 0 && coded < fastEnd && zeroRun_ == 0 && fieldKind_ == 0) {
            if (*coded != 0) {
                if (out) out[at] = static_cast<unsigned char>(out[at] + *coded);
                ++coded;
                advancePredicted(at, size, 1);
                continue;
            }
            std::uint64_t word = 0;
            if (features_ == kPredictedReferencesRunsApart) {
                ++coded;
                const Result read = varint(control_, word, kRunsEnd, kLongRun);
                if (read != Result::ok) return read;
            } else {
                unsigned i = 0;
                for (; i < kMaxVarintBytes; ++i) {
                    word |= std::uint64_t{coded[1 + i] & 0x7Fu} << (7 * i);
                    if (!(coded[1 + i] & 0x80)) break;
                }
                if (i == kMaxVarintBytes) return fail(kLongRun);
                coded += 2 + i;
            }
            const Result started = startRun(word);
            if (started != Result::ok) return started;
            if (fieldKind_ == 0) {
                const auto zeros = static_cast<std::size_t>(std::min<std::uint64_t>(zeroRun_, size));
                zeroRun_ -= zeros;
                advancePredicted(at, size, zeros);
                continue;
            }
            if (zeroRun_ + 4 > size) break;
            const auto zeros = static_cast<std::size_t>(zeroRun_);
            zeroRun_ = 0;
            advancePredicted(at, size, zeros);
            if (out) {
                const std::uint32_t value = le::u32(out + at);
                le::put32(out + at, map_.predict(fieldKind_, value, predictedOld_, predictedNew_));
            }
            fieldKind_ = 0;
            advancePredicted(at, size, 4);
        }
        coded_.at = static_cast<std::size_t>(coded - coded_.bytes);
        if (size == 0 || zeroRun_ > 0 || fieldKind_ != 0 || coded_.drained()) continue;
        // The buffer's last bytes, a unit at a time: a number may go on in the next fill.
        unsigned char first = 0;
        Result read = byte(coded_, first, kEnds);
        if (read != Result::ok) return read;
        if (first != 0) {
            if (out) out[at] = static_cast<unsigned char>(out[at] + first);
            advancePredicted(at, size, 1);
            continue;
        }
        std::uint64_t word = 0;
        read = features_ == kPredictedReferencesRunsApart ? varint(control_, word, kRunsEnd, kLongRun)
                                                          : varint(coded_, word, kEnds, kLongRun);
        if (read != Result::ok) return read;
        read = startRun(word);
        if (read != Result::ok) return read;
    }
    return Result::ok;
}

}  // namespace delta
