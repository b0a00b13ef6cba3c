// Labelled references of a delta payload. Features 3 and 4: the label tables read from the
// control stream after the reference map, each number bounded as it is read; fields then take
// their new value from their old target's label (reference_map.h) before the map's ranges.
// Feature 5: the scan's mode and the tables instead of the map; a copy's fields are found by
// the scan of its old bytes (label_scan.h), piece by piece, before its differences are added.
// Feature 6: the scan's range of addresses after the mode, and the scan takes those too.
#include <algorithm>
#include <cstring>
#include <new>

#include "decode/delta_decoder.h"
#include "decode/label_scan.h"
#include "decode/label_table.h"
#include "format/le_bytes.h"
#include "format/label_format.h"

namespace delta {

namespace {

constexpr const char* kTablesEnd = "the label tables run past the end of the control stream";
constexpr const char* kTableNumberTooLong = "a label table number takes more than 5 bytes";

}  // namespace

Decoder::Result Decoder::readLabelTables() {
    std::uint64_t total = 0;
    for (std::vector<Label>& table : labels_.byKind) {
        std::uint64_t count = 0;
        Result read = varint(control_, count, kTablesEnd, kTableNumberTooLong);
        if (read != Result::ok) return read;
        total += count;
        if (total > kMaxLabels) return fail("the label tables hold more than 524288 labels");
        try {
            table.reserve(static_cast<std::size_t>(count));
        } catch (const std::bad_alloc&) {
            fault_ = "not enough memory to decode a delta payload";
            return Result::noMemory;
        }
        std::uint64_t key = 0;
        std::int64_t shift = 0;  // new target less old target of the previous label
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t gap = 0;
            std::uint64_t zigzag = 0;
            read = varint(control_, gap, kTablesEnd, kTableNumberTooLong);
            if (read == Result::ok) read = varint(control_, zigzag, kTablesEnd, kTableNumberTooLong);
            if (read != Result::ok) return read;
            if (i > 0 && gap == 0) return fail("a label's old target is not above the one before it");
            key += gap;
            shift += (zigzag & 1) ? -static_cast<std::int64_t>(zigzag >> 1) - 1 : static_cast<std::int64_t>(zigzag >> 1);
            const std::int64_t target = static_cast<std::int64_t>(key) + shift;
            if (key > 0xFFFFFFFFu || target < 0 || target > 0xFFFFFFFF)
                return fail("a label's target lies outside 0 to 2^32 - 1");
            table.push_back({static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(target)});
        }
    }
    if (!labels_.index()) {
        fault_ = "not enough memory to decode a delta payload";
        return Result::noMemory;
    }
    return Result::ok;
}

Decoder::Result Decoder::readScannedHeader() {
    std::uint64_t mode = 0;
    const Result read = varint(control_, mode, kTablesEnd, kTableNumberTooLong);
    if (read != Result::ok) return read;
    if (mode != kScanX86 && mode != kScanX64) return fail("unknown scan of labelled references");
    scanMode_ = static_cast<unsigned>(mode);
    scanRange_ = ScanRange();
    if (scansAddresses(features_)) {
        std::uint64_t low = 0;
        std::uint64_t size = 0;
        Result range = varint(control_, low, kTablesEnd, kTableNumberTooLong);
        if (range == Result::ok) range = varint(control_, size, kTablesEnd, kTableNumberTooLong);
        if (range != Result::ok) return range;
        if (size == 0 || low + size > 0x100000000u) return fail("the scan's range of addresses is empty or passes 2^32");
        scanRange_.low = static_cast<std::uint32_t>(low);
        scanRange_.size = static_cast<std::uint32_t>(size);
    }
    return readLabelTables();
}

std::uint32_t Decoder::oldAcross(const unsigned char* at, std::size_t here, const unsigned char* after) {
    unsigned char old[4];
    std::memcpy(old, at, here);
    std::memcpy(old + here, after, 4 - here);
    return le::u32(old);
}

void Decoder::putAcross(unsigned char* at, std::size_t here, std::uint32_t value) {
    unsigned char fresh[4];
    le::put32(fresh, value);
    std::memcpy(at, fresh, here);
    std::memcpy(scanPending_, fresh + here, 4 - here);
    scanPendingAt_ = 0;
    scanPendingEnd_ = static_cast<unsigned>(4 - here);
}

Decoder::Result Decoder::addScanned(unsigned char* out, std::size_t size, const unsigned char* after,
                                    std::size_t afterSize) {
    if (size > owedDifferences_ || size > predictedLeft_)
        return fail("difference bytes read beyond what the instructions claim");
    if (out) {
        // The piece's old bytes are scanned in place: a position is read before anything is
        // written at it, and a replaced field's bytes are not looked at again.
        const std::uint64_t left = predictedLeft_;  // of the copy, from the piece's first byte
        std::size_t i = 0;
        for (; scanPendingAt_ < scanPendingEnd_ && i < size; ++i) out[i] = scanPending_[scanPendingAt_++];
        while (i < size) {
            if (scanField_ != 0) {
                // A field's old value: what of it the piece holds, the rest from `after`.
                const unsigned kind = scanField_;
                scanField_ = 0;
                const std::size_t here = std::min<std::size_t>(4, size - i);
                if (afterSize < 4 - here) return fail("a predicted reference's old bytes were not given");
                const auto oldAt = static_cast<std::uint32_t>(predictedOld_ + i);
                if (const Label* label = labels_.find(kind, labelKey(kind, oldAcross(out + i, here, after), oldAt))) {
                    putAcross(out + i, here, labelledValue(kind, *label, static_cast<std::uint32_t>(predictedNew_ + i)));
                    i += here;
                    scanEscape_ = false;
                    continue;
                }
            }
            // Feature 6: the 4 old bytes at i as an address (the field's last ones may be after
            // the piece).
            if (scanRange_.size != 0 && left - i >= 4) {
                const std::size_t here = std::min<std::size_t>(4, size - i);
                if (afterSize < 4 - here) return fail("a predicted reference's old bytes were not given");
                const std::uint32_t value = oldAcross(out + i, here, after);
                const bool named = scanRange_.holds(value) && labels_.mayHaveAbsolute(value);
                if (const Label* label = named ? labels_.find(kAbsolute32, value) : nullptr) {
                    putAcross(out + i, here, label->newTarget);
                    i += here;
                    scanEscape_ = false;
                    continue;
                }
            }
            if (!scanEscape_ && !kScanStops.stop[out[i]]) {
                // Most bytes name no field, and most begin no address of the range.
                ++i;
                if (scanRange_.size == 0)
                    while (i < size && !kScanStops.stop[out[i]]) ++i;
                else
                    while (i + 4 <= size && !kScanStops.stop[out[i]] &&
                           !(scanRange_.holds(le::u32(out + i)) && labels_.mayHaveAbsolute(le::u32(out + i))))
                        ++i;
                continue;
            }
            const unsigned char op = out[i];
            const unsigned kind = fieldAfter(op, scanEscape_, scanMode_);
            scanEscape_ = op == 0x0F;
            if (kind != 0 && left - i >= 5) scanField_ = kind;
            ++i;
        }
    }
    predictedNew_ += static_cast<std::uint32_t>(size);
    predictedOld_ += static_cast<std::uint32_t>(size);
    predictedLeft_ -= size;
    return out ? addDifferences(out, size) : skipDifferences(size);
}

}  // namespace delta
