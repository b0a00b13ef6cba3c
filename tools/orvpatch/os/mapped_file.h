// A whole regular file mapped read-only, so that it is read from disk once and held by the
// page cache instead of the heap.
#pragma once

#include <cstddef>
#include <string>

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps `path`, refusing symbolic links and anything but a regular file. On failure
    // `error` says why in plain words, without the path. `privateCopy` maps it writable
    // copy-on-write: changes through mutableData() stay in this process.
    bool open(const std::string& path, std::string& error, bool privateCopy = false);
    void close();
    // Lets go of the pages wholly inside [offset, offset + length): they leave this
    // process's memory and are read again from the file if touched later.
    void release(std::size_t offset, std::size_t length);

    const unsigned char* data() const { return data_; }
    unsigned char* mutableData() { return data_; }
    std::size_t size() const { return size_; }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};
