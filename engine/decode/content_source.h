// The interface between the patch pass and an entry's new-file content: a ContentSource per
// entry kind, reading the old game file through OldFile, and the factory that picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/package.h"

class WrittenFile;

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
    // What the pass has written of this file so far, for a source that copies bytes it
    // produced earlier (a delta payload with self-copies); borrowed, used on the pass's thread.
    virtual void setWritten(WrittenFile* written) { (void)written; }
};

// The new file as far as the pass has written it: its temporary file.
class WrittenFile {
public:
    // Exactly `size` bytes at `offset`, all written already; false when they cannot be read.
    virtual bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) = 0;

protected:
    ~WrittenFile() = default;
};

// Random-access reads of the old game file (the engine's open streamed file).
class OldFile {
public:
    // Exactly `size` bytes at `offset`; false when they cannot all be read.
    virtual bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) = 0;
    // size of the old file as opened (may differ from origSize after a waiver)
    virtual std::uint64_t size() const = 0;

protected:
    ~OldFile() = default;
};

// The source for an index entry (of a package that passed package::validate), chosen by its
// kind; its payload is read from `bytes` as it is used, every bound checked again; `old` is
// the opened old file of a diff entry, the source file of a source-delta entry, nullptr for a
// new-file entry. nullptr when the memory
// for it cannot be had. The source borrows `bytes` and `old`.
std::unique_ptr<ContentSource> makeContentSource(const package::Entry& entry, package::ByteSource& bytes,
                                                 OldFile* old);
