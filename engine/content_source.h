// One entry's new-file content as the patch pass consumes it, and the old game file it may
// read from.
#pragma once

#include <cstddef>
#include <cstdint>

// One entry's new-file content, produced in order in chunks of bounded size.
class ContentSource {
public:
    enum class Status { more, done, cannotRead, damaged, noMemory };
    virtual ~ContentSource() = default;
    // Writes the next at most `capacity` bytes of the new file into `out` and sets
    // `produced`; `done` once all newSize bytes were produced (produced may be 0 then).
    virtual Status next(unsigned char* out, std::size_t capacity, std::size_t& produced) = 0;
    // The CRC-32 the finished file must have, when the entry stores one; the engine
    // compares it with the CRC of the bytes written before it replaces the game file.
    virtual bool storedCrc(std::uint32_t& crc) const {
        (void)crc;
        return false;
    }
};

// Random-access reads of the old game file (the engine's open streamed file).
class OldFile {
public:
    virtual bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) = 0;
    // size of the old file as opened (may differ from origSize after a waiver)
    virtual std::uint64_t size() const = 0;

protected:
    ~OldFile() = default;
};
