// MemoryBytes and Window: package bytes read at an offset, never past the source's end.
#include "format/byte_source.h"

#include <cstring>

#include "format/le_bytes.h"

namespace package {

// Copies package bytes out of an image in memory, or through a buffer that answers small nearby
// reads without returning to the source. Bounds are compared by subtraction, so a huge offset or
// length cannot wrap past them.
bool MemoryBytes::read(std::uint64_t offset, unsigned char* out, std::size_t length) {
    if (offset > size_ || length > size_ - offset) return false;
    if (length > 0) std::memcpy(out, image_ + offset, length);
    return true;
}

bool Window::read(std::uint64_t offset, unsigned char* out, std::size_t length) {
    // With 50 bytes buffered from offset 100, a read of 20 at 130 is served here, and one of 21 is
    // not.
    if (offset >= start_ && offset - start_ <= filled_ && length <= filled_ - (offset - start_)) {
        if (length > 0) std::memcpy(out, buffer_ + (offset - start_), length);
        return true;
    }
    if (length > kSize) return source_.read(offset, out, length);
    const std::uint64_t size = source_.size();
    if (offset > size || length > size - offset) return false;
    const std::uint64_t left = size - offset;
    const std::size_t fill = left < kSize ? static_cast<std::size_t>(left) : kSize;
    // A failed read may leave the buffer partly overwritten, so the window counts as empty until
    // it succeeds.
    filled_ = 0;
    if (!source_.read(offset, buffer_, fill)) return false;
    start_ = offset;
    filled_ = fill;
    if (length > 0) std::memcpy(out, buffer_, length);
    return true;
}

bool Window::u32(std::uint64_t offset, std::uint32_t& value) {
    unsigned char bytes[4];
    if (!read(offset, bytes, sizeof bytes)) return false;
    value = le::u32(bytes);
    return true;
}

}  // namespace package
