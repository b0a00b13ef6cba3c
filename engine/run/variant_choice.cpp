// VariantChoices: two bytes per entry, from the first choice on; the lookups over an entry's
// variants by their old size and CRC-32.
#include "run/variant_choice.h"

#include <cstring>

bool VariantChoices::set(std::uint32_t entry, std::uint32_t entries, std::uint32_t choice) {
    const std::size_t size = std::size_t{entries} * 2;
    if (marks_.size() != size) {
        if (!marks_.resize(size)) return false;
        std::memset(marks_.data(), 0, size);
    }
    const std::uint32_t stored = choice + 1;
    marks_.data()[entry * std::size_t{2}] = static_cast<unsigned char>(stored & 0xFF);
    marks_.data()[entry * std::size_t{2} + 1] = static_cast<unsigned char>(stored >> 8 & 0xFF);
    return true;
}

std::uint32_t VariantChoices::get(std::uint32_t entry) const {
    if (std::size_t{entry} * 2 + 1 >= marks_.size()) return 0;
    const unsigned char* at = marks_.data() + std::size_t{entry} * 2;
    return at[0] | std::uint32_t{at[1]} << 8;
}

const package::Entry* VariantChoices::entryFor(const package::Index& index, std::uint32_t i,
                                               const package::Entry* top) const {
    if (top->kind != package::kKindVariants) return top;
    const std::uint32_t stored = get(i);
    if (stored == 0 || stored == kLeave + 1) return top;
    if (stored == kFull + 1) return index.full(i) ? index.full(i) : top;
    const std::uint32_t k = stored - 1;
    return k < top->variantCount ? &index.variant(i, k) : top;
}

void VariantChoices::clear() {
    if (marks_.size() > 0) std::memset(marks_.data(), 0, marks_.size());
}

namespace variants {

int find(const package::Index& index, std::uint32_t i, std::uint64_t size, std::uint32_t crc) {
    const package::Entry& entry = index.entry(i);
    for (std::uint32_t k = 0; k < entry.variantCount; ++k)
        if (index.variant(i, k).isPairOf(size, crc)) return static_cast<int>(k);
    return -1;
}

bool hasSize(const package::Index& index, std::uint32_t i, std::uint64_t size) {
    const package::Entry& entry = index.entry(i);
    for (std::uint32_t k = 0; k < entry.variantCount; ++k)
        if (index.variant(i, k).pairSize == size) return true;
    return false;
}

bool hasCrc(const package::Index& index, std::uint32_t i, std::uint32_t crc) {
    const package::Entry& entry = index.entry(i);
    for (std::uint32_t k = 0; k < entry.variantCount; ++k)
        if (index.variant(i, k).pairCrc == crc) return true;
    return false;
}

std::uint32_t forWaived(const package::Index& index, std::uint32_t i, std::uint64_t size) {
    const package::Entry& entry = index.entry(i);
    for (std::uint32_t k = 0; k < entry.variantCount; ++k)
        if (index.variant(i, k).pairSize == size) return k;
    return 0;
}

}  // namespace variants
