// A classic entry's replacement records, read one at a time through a window with every bound
// checked as it is read: the one place the record rules live, for the validator and the pass.
#pragma once

#include <cstdint>

#include "format/byte_source.h"

namespace package {

// One record: `length` bytes for the new file at `offset`, stored at `dataAt` (from the
// payload's first byte).
struct RecordSpan {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t dataAt;
};

class RecordReader {
public:
    enum class Result { record, end, fault };
    RecordReader(Window& window, std::uint64_t payloadStart, std::uint32_t payloadSize, std::uint32_t newSize)
        : window_(window), start_(payloadStart), size_(payloadSize), newSize_(newSize) {}
    // The next record, its header inside the payload, its data inside the payload and, when
    // it has any, inside the new file's size.
    Result next(RecordSpan& record);
    void rewind() { at_ = 0; }
    // After a fault: which rule, and where its record begins (from the payload's first byte).
    const char* fault() const { return fault_; }
    std::uint32_t faultAt() const { return at_; }

private:
    Result fail(const char* why) {
        fault_ = why;
        return Result::fault;
    }
    Window& window_;
    std::uint64_t start_;
    std::uint32_t size_;
    std::uint32_t newSize_;
    std::uint32_t at_ = 0;
    const char* fault_ = nullptr;
};

}  // namespace package
