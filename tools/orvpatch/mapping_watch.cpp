// The registry of watched mappings, in fixed storage that a fault handler may read.
#include "mapping_watch.h"

#include <algorithm>
#include <csignal>
#include <cstring>

namespace {

// Remembers up to eight mapped address ranges with their paths, so that pathAt() can name the file
// behind an address without allocating or locking. add() fills a free slot and remove() frees it
// by its start address.
struct Mapping {
    const unsigned char* begin;
    std::size_t size;
    char path[1024];
    volatile std::sig_atomic_t used;
};
Mapping mappings[8];

}  // namespace

namespace mapping_watch {

void add(const unsigned char* begin, std::size_t size, const std::string& path) {
    for (Mapping& m : mappings) {
        if (m.used) continue;
        m.begin = begin;
        m.size = size;
        // Longer paths are cut to 1023 bytes, leaving room for the terminator.
        const std::size_t n = std::min(path.size(), sizeof m.path - 1);
        std::memcpy(m.path, path.data(), n);
        m.path[n] = '\0';
        // Set last, since pathAt() reads the other fields once it sees this.
        m.used = 1;
        return;
    }
}

void remove(const unsigned char* begin) {
    for (Mapping& m : mappings)
        if (m.used && m.begin == begin) m.used = 0;
}

const char* pathAt(const void* at) {
    const auto* byte = static_cast<const unsigned char*>(at);
    for (const Mapping& m : mappings)
        if (m.used && byte >= m.begin && byte < m.begin + m.size) return m.path;
    return nullptr;
}

}  // namespace mapping_watch
