// The registry of files mapped now, so that a fault inside a mapping (a file cut short, a page
// that cannot be read) names its file. Each platform's mapped_file installs the handler.
#pragma once

#include <cstddef>
#include <string>

namespace mapping_watch {

// Records [begin, begin + size) as `path`; a few mappings at a time, the path cut to fit.
void add(const unsigned char* begin, std::size_t size, const std::string& path);
void remove(const unsigned char* begin);
// The path of the watched mapping holding `at`, or nullptr. Safe in a signal handler:
// fixed storage, no allocation, no locks.
const char* pathAt(const void* at);

}  // namespace mapping_watch
