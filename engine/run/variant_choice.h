// Entries of several old versions in a run: which variant fits the game file verification
// found (by its size and CRC-32), kept entry by entry for the patch pass, which writes the
// file from that variant, from the whole new content, or leaves it.
#pragma once

#include <cstdint>

#include "format/package.h"
#include "run/work_buffer.h"

class VariantChoices {
public:
    // What verification decided for an entry; a variant's number otherwise.
    static constexpr std::uint32_t kFull = 0xFFFD;  // written from the whole new content
    static constexpr std::uint32_t kLeave = 0xFFFE;  // matches no version, kept as it is

    // False when the memory cannot be had.
    bool set(std::uint32_t entry, std::uint32_t entries, std::uint32_t choice);
    // The entry to write entry `i` from: its chosen variant or full content; `top` itself
    // while nothing is chosen (and for a file left as it is).
    const package::Entry* entryFor(const package::Index& index, std::uint32_t i, const package::Entry* top) const;
    bool leaves(std::uint32_t entry) const { return get(entry) == kLeave + 1; }
    void clear();

private:
    // The choice plus one; 0 while unset.
    std::uint32_t get(std::uint32_t entry) const;
    WorkBuffer marks_{0};
};

namespace variants {

// The variant of entry `i` whose old file has `size` bytes and CRC-32 `crc`; -1 for none.
int find(const package::Index& index, std::uint32_t i, std::uint64_t size, std::uint32_t crc);
// Some variant's old file has `size` bytes.
bool hasSize(const package::Index& index, std::uint32_t i, std::uint64_t size);
// Some variant's old file has CRC-32 `crc`.
bool hasCrc(const package::Index& index, std::uint32_t i, std::uint32_t crc);
// The variant a file matching none is written from once its questions were waived: the first
// of its size, else the first.
std::uint32_t forWaived(const package::Index& index, std::uint32_t i, std::uint64_t size);

}  // namespace variants
