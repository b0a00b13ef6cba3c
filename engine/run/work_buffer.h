// A resizable heap block for the engine's work buffers; resizing never throws.
#pragma once

#include <cstddef>

class WorkBuffer {
public:
    explicit WorkBuffer(std::size_t initialSize);
    ~WorkBuffer();
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    // Makes the buffer `size` bytes long; contents are undefined afterwards. False, with
    // the buffer as it was, when the memory cannot be had.
    bool resize(std::size_t size);
    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    unsigned char* data_;
    std::size_t size_;
    std::size_t capacity_;
};
