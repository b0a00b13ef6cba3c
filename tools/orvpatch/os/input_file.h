// A file of OLD_DIR or NEW_DIR read with plain reads: opened once with the checks every input
// gets (no symbolic link, nothing but a regular file), its size taken then, read at any offset.
// POSIX: input_file_posix.cpp; Windows: input_file_win32.cpp (full "\\?\" paths); the reads,
// the same on both: input_file.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class InputFile {
public:
    InputFile() = default;
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // On failure `error` says why in plain words, without the path.
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return handle_ != kClosed; }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }
    // Exactly `length` bytes at `offset`; false with `error` when a read fails or the file
    // ends before them (it shrank while it was read).
    // Reads change nothing in the object: threads may read at once, each with its own `error`.
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length, std::string& error) const;
    // The descriptor (POSIX) or handle (Windows), for mapping the file.
    std::intptr_t nativeHandle() const { return handle_; }

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
    std::uint64_t size_ = 0;
};
