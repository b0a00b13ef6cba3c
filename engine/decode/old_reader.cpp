// The block cache behind a delta entry's copies.
#include "decode/old_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace delta {

namespace {

// A page of the system's cache: a copy of a few bytes costs one block read at most.
constexpr std::size_t kBlock = 4096;
// How much of the old file is kept (4 MiB): enough for the places a rebuilt program's copies
// keep coming back to, little beside the decoder's own windows.
constexpr std::size_t kCacheBlocks = 1024;
// A copy that goes on from a cached block reads this many blocks after its own with them.
constexpr std::uint64_t kReadAhead = 15;
// A copy this long is read straight into the output.
constexpr std::size_t kDirect = 64 * 1024;

}  // namespace

bool OldReader::start() {
    // No larger than the file and its next power of two: a package of many small files opens
    // one cache each.
    fileSize_ = old_ ? old_->size() : 0;
    fileBlocks_ = (fileSize_ + kBlock - 1) / kBlock;
    const std::uint64_t wanted = std::min<std::uint64_t>(kCacheBlocks, fileBlocks_);
    sets_ = 1;
    while (sets_ * kWays < wanted) sets_ <<= 1;
    try {
        blocks_.resize(kWays * sets_ * kBlock);
        tags_.assign(kWays * sets_, 0);
        used_.assign(kWays * sets_, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool OldReader::readDirect(std::uint64_t offset, unsigned char* out, std::size_t size) {
    const std::size_t present =
        offset >= fileSize_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, fileSize_ - offset));
    if (present > 0) {
        ++calls_;
        if (!old_->readAt(offset, out, present)) return false;
    }
    std::memset(out + present, 0, size - present);
    return true;
}

bool OldReader::load(std::uint64_t first, std::uint64_t last) {
    std::size_t way = 0;
    for (std::size_t other = 1; other < kWays; ++other)
        if (used_[slot(other, first)] < used_[slot(way, first)]) way = other;
    const std::size_t start = slot(way, first);
    const std::size_t wayEnd = (way + 1) * sets_;
    // One read into consecutive slots: up to the way's last, and not over a block held.
    std::size_t count = 1;
    while (first + count <= last && start + count < wayEnd && wayOf(first + count) == kWays) ++count;
    // The slots lose their blocks first: a failed read leaves none that is wrong.
    for (std::size_t i = 0; i < count; ++i) tags_[start + i] = 0;
    if (!readDirect(first * kBlock, blocks_.data() + start * kBlock, count * kBlock)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        tags_[start + i] = first + i + 1;
        used_[start + i] = reads_;
    }
    return true;
}

bool OldReader::read(std::uint64_t offset, unsigned char* out, std::size_t size) {
    if (size == 0) return true;
    if (size >= kDirect || blocks_.empty()) return readDirect(offset, out, size);
    ++reads_;
    const std::uint64_t end = offset + size;
    const std::uint64_t lastNeeded = (end - 1) / kBlock;
    for (std::uint64_t block = offset / kBlock; block <= lastNeeded; ++block) {
        std::size_t way = wayOf(block);
        if (way == kWays) {
            // A copy that goes on from a cached block is likely to go on further (within the file).
            std::uint64_t last = lastNeeded;
            if (block > 0 && wayOf(block - 1) != kWays && last + 1 < fileBlocks_)
                last = std::min(last + kReadAhead, fileBlocks_ - 1);
            if (!load(block, last)) return false;
            way = wayOf(block);
        }
        const std::size_t at = slot(way, block);
        used_[at] = reads_;
        const std::uint64_t blockStart = block * kBlock;
        const std::uint64_t from = std::max(offset, blockStart);
        const std::uint64_t to = std::min(end, blockStart + kBlock);
        std::memcpy(out + (from - offset), blocks_.data() + at * kBlock + (from - blockStart),
                    static_cast<std::size_t>(to - from));
    }
    return true;
}

}  // namespace delta
