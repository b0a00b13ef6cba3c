// Bytes a large build sets aside on disk instead of in memory: a temporary file that no other
// process finds by name and that goes away however the build ends (removed as soon as it is
// made on POSIX, deleted on close on Windows). Written at its end, read at any offset.
// POSIX: spill_file_posix.cpp; Windows: spill_file_win32.cpp (in the temporary folder); the
// reads, the same on both: spill_file.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SpillFile {
public:
    SpillFile() = default;
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Each returns false with `error` saying why in plain words.
    bool create(std::string& error);
    bool append(const unsigned char* data, std::size_t size, std::string& error);
    // Exactly `length` bytes at `offset`, which lie within size().
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length, std::string& error) const;
    std::uint64_t size() const { return size_; }

private:
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
};
