// MappingTrim: a thread that lets go of two mapped files' pages at a steady pace.
#include "compact/mapping_trim.h"

#include <chrono>
#include <system_error>

MappingTrim::MappingTrim(MappedFile& first, MappedFile& second) : first_(first), second_(second) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
}

MappingTrim::~MappingTrim() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void MappingTrim::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopping_; })) {
        // Read-only mappings: the readers on other threads lose nothing, a page they touch
        // next is mapped again from the page cache.
        first_.release(0, first_.size());
        second_.release(0, second_.size());
    }
}
