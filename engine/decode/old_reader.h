// Reads a delta entry's copies from the old file in large sequential reads: a window of the
// old file is kept, copies inside it are served from memory, a copy that goes on forwards
// fills the next window, and one that jumps elsewhere reads little. Bytes past the end of a
// file shorter than recorded (a waived size difference) read as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/content_source.h"

namespace delta {

class OldReader {
public:
    explicit OldReader(OldFile* old) : old_(old) {}
    // Allocates the window; false when out of memory.
    bool start();
    // `size` bytes at `offset` into `out`; false when the file cannot be read.
    bool read(std::uint64_t offset, unsigned char* out, std::size_t size);
    // Read calls made on the file so far, for a caller that bounds its step.
    std::uint64_t readCalls() const { return calls_; }

private:
    bool fill(std::uint64_t offset, std::size_t size);

    OldFile* old_;
    std::vector<unsigned char> window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
    std::uint64_t calls_ = 0;
};

}  // namespace delta
