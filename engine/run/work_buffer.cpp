// WorkBuffer: the engine's resizable work blocks, reused from step to step.
#include "run/work_buffer.h"

#include <cstdlib>

WorkBuffer::WorkBuffer(std::size_t initialSize)
    : data_(static_cast<unsigned char*>(std::malloc(initialSize))), size_(0), capacity_(0) {
    if (data_) size_ = capacity_ = initialSize;
}

WorkBuffer::~WorkBuffer() { std::free(data_); }

bool WorkBuffer::resize(std::size_t size) {
    // A smaller size keeps the block: the next larger file would otherwise fault in fresh
    // pages. The block goes back when the run object does.
    if (size <= capacity_) {
        size_ = size;
        return true;
    }
    // Growing: the old contents are not needed, so a fresh block avoids realloc's copy.
    unsigned char* larger = static_cast<unsigned char*>(std::malloc(size));
    if (!larger) return false;
    std::free(data_);
    data_ = larger;
    size_ = capacity_ = size;
    return true;
}
