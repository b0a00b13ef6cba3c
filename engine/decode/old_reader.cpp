// The old-file window behind a delta entry's copies.
#include "decode/old_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace delta {

namespace {

// Large enough that a stream of nearby copies costs one read per window, small enough that a
// copy that jumps to the other end of the file does not pay much for the bytes it skips.
constexpr std::size_t kWindow = 256 * 1024;
// A copy this long is read straight into the output.
constexpr std::size_t kDirect = 64 * 1024;
// What a jump reads at least: one page of the system's cache.
constexpr std::size_t kJumpRead = 4096;

}  // namespace

bool OldReader::start() {
    // No larger than the file: a package of many small files opens one window each.
    const std::uint64_t have = old_ ? old_->size() : 0;
    try {
        window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, std::max<std::uint64_t>(have, kJumpRead))));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool OldReader::fill(std::uint64_t offset, std::size_t size) {
    const std::uint64_t have = old_ ? old_->size() : 0;
    const std::size_t present =
        offset >= have ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, have - offset));
    windowStart_ = offset;
    windowLength_ = 0;
    if (present > 0) {
        ++calls_;
        if (!old_->readAt(offset, window_.data(), present)) return false;
    }
    std::memset(window_.data() + present, 0, size - present);
    windowLength_ = size;
    return true;
}

bool OldReader::read(std::uint64_t offset, unsigned char* out, std::size_t size) {
    if (size == 0) return true;
    const std::uint64_t windowEnd = windowStart_ + windowLength_;
    if (offset >= windowStart_ && offset + size <= windowEnd) {
        std::memcpy(out, window_.data() + (offset - windowStart_), size);
        return true;
    }
    if (size >= kDirect || size > window_.size()) {
        const std::uint64_t have = old_ ? old_->size() : 0;
        const std::size_t present =
            offset >= have ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, have - offset));
        if (present > 0) {
            ++calls_;
            if (!old_->readAt(offset, out, present)) return false;
        }
        std::memset(out + present, 0, size - present);
        return true;
    }
    // Going on forwards from the window (or inside it): the next whole window; else a jump.
    const bool onwards = windowLength_ > 0 && offset >= windowStart_ && offset < windowEnd + window_.size();
    if (!fill(offset, onwards ? window_.size() : std::min(window_.size(), std::max(size, kJumpRead)))) return false;
    std::memcpy(out, window_.data(), size);
    return true;
}

}  // namespace delta
