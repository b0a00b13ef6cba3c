// The PE image checksum.
#include "pe_checksum.h"

namespace pe {

// Computes the checksum by feeding a running sum, which accepts pieces of any length and carries
// an odd byte over to the next piece. The whole-file form feeds the bytes before the field, zeros
// in its place, then the rest. A field cut off by the end of the file gets just as many zeros as
// bytes remain.
std::uint32_t imageChecksum(const unsigned char* file, std::size_t size, std::size_t checksumOffset) {
    // The CheckSum field itself counts as zeros.
    static const unsigned char kZeros[4] = {};
    const std::size_t field = checksumOffset < size ? checksumOffset : size;
    const std::size_t after = size - field < sizeof kZeros ? size : field + sizeof kZeros;
    ChecksumStream sum;
    sum.add(file, field);
    sum.add(kZeros, after - field);
    sum.add(file + after, size - after);
    return sum.finish();
}

void ChecksumStream::add(const unsigned char* data, std::size_t size) {
    std::size_t i = 0;
    length_ += size;
    // Pieces 01 02 03 and 04 thus give the words 0x0201 and 0x0403, as if unsplit.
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
    // A last unpaired byte counts as a word with a zero high byte.
    if (odd_) {
        sum += low_;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + length_);
}

}  // namespace pe
