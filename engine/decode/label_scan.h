// The scan of a copy with labelled references (feature 5): the rule that finds the reference
// fields in a copy's old bytes, the same for the encoder and the reader, and a field's new
// value from its label. Deterministic over the old bytes alone, whatever they are.
#pragma once

#include <cstdint>

#include "decode/label_table.h"
#include "decode/reference_map.h"

namespace delta {

// Which instruction set the scan reads: in x86 code a ModRM byte of mod 0 and r/m 5 is
// followed by an absolute address, in x64 code by a RIP-relative one.
enum ScanMode : unsigned { kScanX86 = 1, kScanX64 = 2 };

// What the byte at a scanned position makes of the 4 bytes after it: no field, a relative one
// (a call, a jump, a conditional jump after 0F, an x64 RIP-relative operand) or an absolute one.
// `afterEscape`: the byte before it was an 0F that the scan looked at (not a field's byte).
inline unsigned fieldAfter(unsigned char op, bool afterEscape, unsigned mode) {
    if (op == 0xE8 || op == 0xE9 || (afterEscape && (op & 0xF0) == 0x80)) return kRelative32;
    if ((op & 0xC7) == 0x05) return mode == kScanX64 ? kRelative32 : kAbsolute32;
    return 0;
}

// Bytes the scan must stop at while the 0F flag is clear (all others name no field and leave it
// clear), for a loop that passes over the rest quickly.
struct ScanStops {
    bool stop[256];
    constexpr ScanStops() : stop() {
        for (unsigned b = 0; b < 256; ++b) stop[b] = b == 0xE8 || b == 0xE9 || b == 0x0F || (b & 0xC7) == 0x05;
    }
};
constexpr ScanStops kScanStops{};

// Feature 6: the old values the scan also takes as absolute fields, wherever they lie, when the
// absolute table labels them: [low, low + size); size 0 for none (feature 5).
struct ScanRange {
    std::uint32_t low = 0;
    std::uint32_t size = 0;
    bool holds(std::uint32_t value) const { return value - low < size; }
};

// The label's key of a field of `kind` with old value `value` at old offset `oldAt`.
inline std::uint32_t labelKey(unsigned kind, std::uint32_t value, std::uint32_t oldAt) {
    return kind == kRelative32 ? oldAt + 4u + value : value;
}

// The field's new value from its label, at new offset `newAt`.
inline std::uint32_t labelledValue(unsigned kind, const Label& label, std::uint32_t newAt) {
    return kind == kRelative32 ? label.newTarget - (newAt + 4u) : label.newTarget;
}

// The scan over a whole copy of `length` old bytes from old offset `oldAt`, going to new offset
// `newAt`: `out` gets the old bytes with every labelled field replaced. A position is looked at
// from the copy's first byte on; a field lies wholly inside the copy; after a replaced field
// the scan goes on after it, else at the next byte. At a position, the 4 bytes there are taken
// first as an address of `range`, then the byte as an opcode naming the 4 after it.
inline void scanCopy(const unsigned char* old, std::uint32_t length, std::uint32_t oldAt, std::uint32_t newAt,
                     const LabelTable& labels, unsigned mode, unsigned char* out, const ScanRange& range = ScanRange()) {
    bool escape = false;
    for (std::uint32_t i = 0; i < length; ++i) out[i] = old[i];
    for (std::uint32_t i = 0; i < length;) {
        if (range.size != 0 && length - i >= 4) {
            const std::uint32_t value = std::uint32_t{old[i]} | std::uint32_t{old[i + 1]} << 8 |
                                        std::uint32_t{old[i + 2]} << 16 | std::uint32_t{old[i + 3]} << 24;
            if (range.holds(value))
                if (const Label* label = labels.find(kAbsolute32, value)) {
                    for (unsigned b = 0; b < 4; ++b) out[i + b] = static_cast<unsigned char>(label->newTarget >> (8 * b));
                    i += 4;
                    escape = false;
                    continue;
                }
        }
        const unsigned kind = fieldAfter(old[i], escape, mode);
        escape = old[i] == 0x0F;
        if (kind != 0 && length - i >= 5) {
            const std::uint32_t at = i + 1;
            const std::uint32_t value = std::uint32_t{old[at]} | std::uint32_t{old[at + 1]} << 8 |
                                        std::uint32_t{old[at + 2]} << 16 | std::uint32_t{old[at + 3]} << 24;
            if (const Label* label = labels.find(kind, labelKey(kind, value, oldAt + at))) {
                const std::uint32_t fresh = labelledValue(kind, *label, newAt + at);
                for (unsigned b = 0; b < 4; ++b) out[at + b] = static_cast<unsigned char>(fresh >> (8 * b));
                i = at + 4;
                escape = false;
                continue;
            }
        }
        ++i;
    }
}

}  // namespace delta
