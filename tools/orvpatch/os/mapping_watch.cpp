// The registry of watched mappings, in fixed storage that a fault handler may read and that the
// compact build's worker threads fill at the same time.
#include "os/mapping_watch.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// A slot is free, being filled by one thread, or in use; the state is a lock-free atomic so
// that a signal handler may read it.
enum State : int { kFree = 0, kFilling = 1, kInUse = 2 };

// The range is atomic too: a reader that saw a slot in use may still compare its range while
// the slot is freed and filled again by another thread. Only the slot's owner frees it, so a
// range that holds a live mapping's address is that mapping's.
struct Mapping {
    std::atomic<const unsigned char*> begin;
    std::atomic<std::size_t> size;
    char path[1024];
    std::atomic<int> state;
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const unsigned char*>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the fault handler reads the slots");

// Each of up to 8 compact workers maps an old and a new file, the main thread its own inputs
// and the package it reads back: room for all of them.
Mapping mappings[32];

}  // namespace

namespace mapping_watch {

void add(const unsigned char* begin, std::size_t size, const std::string& path) {
    for (Mapping& m : mappings) {
        int expected = kFree;
        if (!m.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        m.begin.store(begin, std::memory_order_relaxed);
        m.size.store(size, std::memory_order_relaxed);
        const std::size_t n = std::min(path.size(), sizeof m.path - 1);
        std::memcpy(m.path, path.data(), n);
        m.path[n] = '\0';
        m.state.store(kInUse, std::memory_order_release);
        return;
    }
}

void remove(const unsigned char* begin) {
    for (Mapping& m : mappings)
        if (m.state.load(std::memory_order_acquire) == kInUse && m.begin.load(std::memory_order_relaxed) == begin)
            m.state.store(kFree, std::memory_order_release);
}

const char* pathAt(const void* at) {
    const auto* byte = static_cast<const unsigned char*>(at);
    for (const Mapping& m : mappings)
        if (m.state.load(std::memory_order_acquire) == kInUse) {
            const unsigned char* begin = m.begin.load(std::memory_order_relaxed);
            if (byte >= begin && byte < begin + m.size.load(std::memory_order_relaxed)) return m.path;
        }
    return nullptr;
}

}  // namespace mapping_watch
