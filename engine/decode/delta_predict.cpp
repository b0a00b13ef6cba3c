// Predicted references of a delta payload (features 1 and 2): the map's lookup table (the
// prediction itself, inline, is in reference_map.h), the map read from the head of the control
// stream, and the difference bytes of copies with predicted references, whose zero runs may end
// in a 4-byte field produced from its old value and the map.
#include <algorithm>
#include <cstring>
#include <new>

#include "decode/delta_decoder.h"
#include "decode/reference_map.h"
#include "decode/word_bytes.h"
#include "format/delta_format.h"
#include "format/label_format.h"
#include "format/le_bytes.h"

namespace delta {

namespace {

// Stretches per range in the lookup (at most 65536 of them, 257 KiB): most targets then lie in
// the first range that reaches into their stretch, so a lookup seldom goes past it (on the
// rebuilt executable, one stretch per range left a fifth of them to a search).
constexpr std::size_t kStretchesPerRange = 4;
constexpr std::size_t kMaxStretches = 65536;

}  // namespace

bool ReferenceMap::index() {
    stretches_.clear();
    if (ranges.empty()) return true;
    const std::uint64_t end = std::uint64_t{ranges.back().oldStart} + ranges.back().length;
    std::size_t count = 1;
    while (count < kStretchesPerRange * ranges.size() && count < kMaxStretches) count <<= 1;
    shift_ = 0;
    while ((end >> shift_) >= count) ++shift_;
    try {
        stretches_.resize(static_cast<std::size_t>(((end - 1) >> shift_) + 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::size_t r = 0;
    for (std::size_t b = 0; b + 1 < stretches_.size(); ++b) {
        const std::uint64_t at = std::uint64_t{b} << shift_;
        while (r < ranges.size() && std::uint64_t{ranges[r].oldStart} + ranges[r].length <= at) ++r;
        stretches_[b] = static_cast<std::uint32_t>(r);
    }
    stretches_.back() = static_cast<std::uint32_t>(ranges.size());
    return true;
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
    if (!hasLabels(features_)) return Result::ok;
    map_.labels = &labels_;
    return readLabelTables();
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

template <bool kOut>
Decoder::Result Decoder::predictedUnits(unsigned char* out, std::size_t& atStart, std::size_t& size) {
    constexpr const char* kLongRun = "a zero run's length takes more than 5 bytes";
    constexpr const char* kRunsEnd = "a zero run's number runs past the end of the control stream";
    // Units (changed bytes, or a zero and its number) taken straight from the buffers while
    // they hold the longest one; a field wholly in this call is produced on the spot. All in
    // locals, the output's stores alias every member: the copy's offsets and what is left of
    // it move with `at` alone.
    const unsigned char* coded = coded_.bytes + coded_.at;
    const unsigned char* const codedEnd = coded_.bytes + coded_.end;
    const unsigned char* const fastEnd = codedEnd - std::min<std::size_t>(coded_.end - coded_.at, 1 + kMaxVarintBytes);
    const unsigned char* runs = control_.bytes + control_.at;
    const unsigned char* runsEnd = control_.bytes + control_.end;
    const bool apart = runsApart(features_);
    const ReferenceMap::Lookup map(map_);
    std::size_t at = atStart;
    const std::size_t end = at + size;
    const std::uint32_t newBase = predictedNew_ - static_cast<std::uint32_t>(at);
    const std::uint32_t oldBase = predictedOld_ - static_cast<std::uint32_t>(at);
    const std::uint64_t leftBase = predictedLeft_ + at;
    Result result = Result::ok;
    while (at < end && coded < fastEnd) {
        if (*coded != 0) {
            if (end - at >= 8 && codedEnd - coded >= 8) {
                const std::uint64_t word = load64(coded);
                const unsigned n = nonZeroPrefix(word);
                if (kOut) addBytes8(out + at, word, n);
                at += n;
                coded += n;
            } else {
                if (kOut) out[at] = static_cast<unsigned char>(out[at] + *coded);
                ++at;
                ++coded;
            }
            continue;
        }
        std::uint64_t word = 0;
        const unsigned char* number = apart ? runs : coded + 1;
        if (!apart || runsEnd - runs >= static_cast<std::ptrdiff_t>(kMaxVarintBytes)) {
            unsigned i = 0;
            for (; i < kMaxVarintBytes; ++i) {
                word |= std::uint64_t{number[i] & 0x7Fu} << (7 * i);
                if (!(number[i] & 0x80)) break;
            }
            if (i == kMaxVarintBytes) {
                result = fail(kLongRun);
                break;
            }
            if (apart) {
                runs += i + 1;
                ++coded;
            } else {
                coded += 2 + i;
            }
        } else {
            // The control buffer's last bytes: the number may go on in its next fill.
            ++coded;
            control_.at = static_cast<std::size_t>(runs - control_.bytes);
            result = varint(control_, word, kRunsEnd, kLongRun);
            if (result != Result::ok) break;
            runs = control_.bytes + control_.at;
            runsEnd = control_.bytes + control_.end;
        }
        const unsigned kind = static_cast<unsigned>(word & 3);
        const std::uint64_t run = word >> 2;
        if (kind == 0) {
            // Zeros change nothing; a run past this call goes on in the next.
            if (run + 1 >= end - at) {
                zeroRun_ = run + 1 - (end - at);
                at = end;
                break;
            }
            at += static_cast<std::size_t>(run + 1);
            continue;
        }
        if (kind == 3) {
            result = fail("unknown kind of predicted reference");
            break;
        }
        // A field lies inside its copy, after its run.
        if (run + 4 > leftBase - at) {
            result = fail("a predicted reference reaches past its copy");
            break;
        }
        if (run + 4 > end - at) {
            // The field's old bytes may go on past this call: taken a byte at a time.
            zeroRun_ = run;
            fieldKind_ = kind;
            break;
        }
        at += static_cast<std::size_t>(run);
        if (kOut) {
            const auto here = static_cast<std::uint32_t>(at);
            le::put32(out + at, map.predict(kind, le::u32(out + at), oldBase + here, newBase + here));
        }
        at += 4;
    }
    coded_.at = static_cast<std::size_t>(coded - coded_.bytes);
    control_.at = static_cast<std::size_t>(runs - control_.bytes);
    const auto here = static_cast<std::uint32_t>(at);
    predictedNew_ = newBase + here;
    predictedOld_ = oldBase + here;
    predictedLeft_ = leftBase - at;
    size = end - at;
    atStart = at;
    return result;
}

Decoder::Result Decoder::addPredicted(unsigned char* out, std::size_t size, const unsigned char* after,
                                      std::size_t afterSize) {
    if (scansCopies(features_)) return addScanned(out, size, after, afterSize);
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
        const Result units = out ? predictedUnits<true>(out, at, size) : predictedUnits<false>(nullptr, at, size);
        if (units != Result::ok) return units;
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
        read = runsApart(features_) ? varint(control_, word, kRunsEnd, kLongRun)
                                                          : varint(coded_, word, kEnds, kLongRun);
        if (read != Result::ok) return read;
        read = startRun(word);
        if (read != Result::ok) return read;
    }
    return Result::ok;
}

}  // namespace delta
