// An output file that appears whole or not at all: written under a temporary name beside
// its final path and renamed into place once complete. The temporary file is removed when
// the object goes away uncommitted, and also when the process is stopped by SIGINT, SIGTERM
// or SIGHUP meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Async-signal-safe: removes the temporary file of the output being written, if any; true
// when there was one.
bool removePendingOutput();

class AtomicOutputFile {
public:
    AtomicOutputFile() = default;
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    // Each returns false with `error` saying why in plain words.
    bool create(const std::string& finalPath, std::string& error);
    bool append(const unsigned char* data, std::size_t size, std::string& error);
    bool writeAt(std::uint64_t offset, const unsigned char* data, std::size_t size, std::string& error);
    // Flushes and closes the temporary file; it can then be read back at tempPath().
    bool finish(std::string& error);
    // Renames the finished file into place.
    bool commit(std::string& error);

    const std::string& tempPath() const { return tempPath_; }
    std::uint64_t size() const { return size_; }

private:
    void discard();

    std::string finalPath_;
    std::string tempPath_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool committed_ = false;
};
