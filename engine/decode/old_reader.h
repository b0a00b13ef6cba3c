// Reads a delta entry's copies from the old file through a cache of its blocks: a rebuilt
// program's copies come from all over the old file, a few dozen bytes each, and keep coming
// back to the same places, so the blocks they touch stay (each block has a slot by its number
// in each of two ways), a copy that goes on past a cached block reads the next few blocks
// with it, and a long copy is read straight into the output. Bytes past the end of a file shorter than
// recorded (a waived size difference) read as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/content_source.h"

namespace delta {

class OldReader {
public:
    explicit OldReader(OldFile* old) : old_(old) {}
    // Allocates the cache; false when out of memory.
    bool start();
    // `size` bytes at `offset` into `out`; false when the file cannot be read.
    bool read(std::uint64_t offset, unsigned char* out, std::size_t size);
    // Read calls made on the file so far, for a caller that bounds its step.
    std::uint64_t readCalls() const { return calls_; }

private:
    static constexpr std::size_t kWays = 2;
    // The slot of `block` in `way`: a way's slots follow its blocks in order, so that
    // consecutive blocks take one read.
    std::size_t slot(std::size_t way, std::uint64_t block) const {
        return way * sets_ + (static_cast<std::size_t>(block) & (sets_ - 1));
    }
    // The way that holds `block`, or kWays.
    std::size_t wayOf(std::uint64_t block) const {
        for (std::size_t way = 0; way < kWays; ++way)
            if (tags_[slot(way, block)] == block + 1) return way;
        return kWays;
    }
    // Blocks from `first` on, at least up to `last` unless the way's end or a cached block
    // comes first, into the way that used `first`'s set longest ago, in one read.
    bool load(std::uint64_t first, std::uint64_t last);
    // Reads `size` bytes at `offset` past the cache, zeros past the file's end.
    bool readDirect(std::uint64_t offset, unsigned char* out, std::size_t size);

    OldFile* old_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t fileBlocks_ = 0;
    std::size_t sets_ = 0;  // a power of two: a 32-bit build divides 64-bit numbers slowly
    std::vector<unsigned char> blocks_;  // kWays x sets_ blocks
    std::vector<std::uint64_t> tags_;  // per slot: its block's number + 1, 0 when empty
    std::vector<std::uint64_t> used_;  // per slot: the read that last used it
    std::uint64_t reads_ = 0;
    std::uint64_t calls_ = 0;
};

}  // namespace delta
