// The label tables of a payload with labelled references: for each kind of field, old targets
// (sorted, distinct) with the new target each stands for. The decoder reads them from the
// control stream; the encoder learns them from the fields of its copies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace delta {

struct Label {
    std::uint32_t oldTarget;
    std::uint32_t newTarget;
};

class LabelTable {
public:
    // Index by the field kind (ReferenceKind 1 or 2, less one): relative fields' targets are
    // the old offset after the field plus its value, modulo 2^32; absolute fields' targets are
    // their values.
    std::vector<Label> byKind[2];

    bool empty() const { return byKind[0].empty() && byKind[1].empty(); }
    std::size_t size() const { return byKind[0].size() + byKind[1].size(); }

    // Sets up the lookup once the tables are in: a hash of slots, at least twice as many as
    // labels and a power of two (4 bytes each: at most 4 MiB); false when out of memory.
    bool index() {
        std::size_t slots = 16;
        while (slots < 2 * size()) slots <<= 1;
        try {
            slots_.assign(slots, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        try {
            absoluteBits_.assign(kFilterWords, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (const Label& l : byKind[1]) absoluteBits_[filterBit(l.oldTarget) >> 6] |= std::uint64_t{1} << (filterBit(l.oldTarget) & 63);
        mask_ = static_cast<std::uint32_t>(slots - 1);
        std::uint32_t n = 0;
        for (unsigned kind = 1; kind <= 2; ++kind)
            for (const Label& l : byKind[kind - 1]) {
                std::uint32_t at = slotOf(kind, l.oldTarget);
                while (slots_[at] != 0) at = (at + 1) & mask_;
                slots_[at] = ++n;  // its place among both tables, plus one
            }
        return true;
    }

    // False when no absolute label has old target `target` (true may be either), from a bit map
    // that stays in the cache where the hash would not: the scan of feature 6 asks it of most
    // addresses of its range (once indexed).
    bool mayHaveAbsolute(std::uint32_t target) const {
        const std::uint32_t bit = filterBit(target);
        return absoluteBits_[bit >> 6] >> (bit & 63) & 1;
    }

    // The label of old target `target` for fields of `kind`, or null.
    const Label* find(unsigned kind, std::uint32_t target) const {
        if (slots_.empty()) return search(kind, target);
        const std::size_t relative = byKind[0].size();
        for (std::uint32_t at = slotOf(kind, target);; at = (at + 1) & mask_) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0) return nullptr;
            const bool isRelative = slot <= relative;
            if (isRelative != (kind == 1)) continue;
            const Label& label = isRelative ? byKind[0][slot - 1] : byKind[1][slot - 1 - relative];
            if (label.oldTarget == target) return &label;
        }
    }

private:
    const Label* search(unsigned kind, std::uint32_t target) const {
        const std::vector<Label>& labels = byKind[kind - 1];
        const auto at = std::lower_bound(labels.begin(), labels.end(), target,
                                         [](const Label& l, std::uint32_t t) { return l.oldTarget < t; });
        return at != labels.end() && at->oldTarget == target ? &*at : nullptr;
    }
    std::uint32_t slotOf(unsigned kind, std::uint32_t target) const {
        return static_cast<std::uint32_t>(((target ^ (kind << 30)) * 0x9E3779B1u) >> 7) & mask_;
    }

    static constexpr std::size_t kFilterWords = 1024;  // 2^16 bits, 8 KiB
    static std::uint32_t filterBit(std::uint32_t target) { return (target * 0x9E3779B1u) >> 16; }

    std::vector<std::uint32_t> slots_;
    std::uint32_t mask_ = 0;
    std::vector<std::uint64_t> absoluteBits_;
};

}  // namespace delta
