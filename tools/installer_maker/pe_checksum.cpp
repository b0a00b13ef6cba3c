// The PE image checksum.
#include "pe_checksum.h"

namespace pe {

std::uint32_t imageChecksum(const unsigned char* file, std::size_t size, std::size_t checksumOffset) {
    auto byteAt = [&](std::size_t i) -> std::uint32_t {
        if (i >= size || (i >= checksumOffset && i < checksumOffset + 4)) return 0;
        return file[i];
    };
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; i += 2) {
        sum += byteAt(i) | byteAt(i + 1) << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + size);
}

void ChecksumStream::add(const unsigned char* data, std::size_t size) {
    std::size_t i = 0;
    length_ += size;
    if (odd_ && size > 0) {
        sum_ += std::uint32_t{low_} | std::uint32_t{data[0]} << 8;
        sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
        odd_ = false;
        i = 1;
    }
    for (; i + 1 < size; i += 2) {
        sum_ += std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8;
        sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    }
    if (i < size) {
        low_ = data[i];
        odd_ = true;
    }
}

std::uint32_t ChecksumStream::finish() const {
    std::uint64_t sum = sum_;
    if (odd_) {
        sum += low_;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + length_);
}

}  // namespace pe
