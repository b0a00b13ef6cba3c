// Serialises a patch package: header, registry strings, entries. It checks nothing; what
// it writes is checked by package::validate.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace package {

struct Record {
    std::uint32_t offset;
    std::vector<unsigned char> data;
};

// A record whose data is the stretch [offset, offset + length) of the new file itself.
struct RecordRange {
    std::uint32_t offset;
    std::uint32_t length;
};

// One old version's variant of a file of several: that version's file (size, CRC-32), the
// variant's kind (the delta or the checked kind, or kVariantFull) and its payload.
struct Variant {
    std::uint32_t oldSize;
    std::uint32_t oldCrc;
    std::uint32_t kind;
    std::vector<unsigned char> payload;
};

class PackageWriter {
public:
    // `title` is stored as given (Windows-1251 bytes), cut to fit the title area's 127 bytes.
    PackageWriter(const std::string& title, const std::string& regKey, const std::string& regValue);

    void addDiffEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                      std::uint32_t newSize, const std::vector<Record>& records);
    // The same entry, its records' data taken straight from the new file's `newContent`
    // (newSize bytes), without an intermediate copy.
    void addDiffEntryFromNewFile(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                                 const unsigned char* newContent, std::uint32_t newSize,
                                 const std::vector<RecordRange>& records);
    void addNewFileEntry(const std::string& name, const unsigned char* content, std::uint32_t size);
    // An entry of the delta kind (a new-file entry when origSize is 0) with its payload.
    void addDeltaEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                       std::uint32_t newSize, const std::vector<unsigned char>& payload);
    // An entry of the source-delta kind: a delta `payload` whose copies read the old file
    // `sourceName` (`sourceSize` bytes, CRC-32 `sourceCrc`) instead of the entry's own; origSize
    // and origCrc describe the entry's own file (origSize 0 when it is new in the update).
    void addSourceDeltaEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                             std::uint32_t newSize, const std::string& sourceName, std::uint32_t sourceSize,
                             std::uint32_t sourceCrc, const std::vector<unsigned char>& payload);
    // The start of an entry of the delta kind, or of the source-delta kind (its source fields
    // written here), whose payload of `payloadSize` bytes the caller writes itself once it has
    // taken pending(): a payload too large to hold in memory.
    void startDeltaEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc, std::uint32_t newSize,
                         std::uint32_t payloadSize);
    void startSourceDeltaEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                               std::uint32_t newSize, const std::string& sourceName, std::uint32_t sourceSize,
                               std::uint32_t sourceCrc, std::uint32_t payloadSize);
    // An entry of the checked kind: the records, then the new file's CRC-32 `newCrc`.
    void addCheckedEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                         std::uint32_t newSize, const std::vector<Record>& records, std::uint32_t newCrc);
    // The start of an entry of the checked kind (a diff, or with origSize 0 a file empty or
    // missing in the old version) whose payload of `payloadSize` bytes the caller writes
    // itself once it has taken pending().
    void startCheckedEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                           std::uint32_t newSize, std::uint32_t payloadSize);
    // A file of several old versions (newSize bytes, CRC-32 newCrc): its whole new content
    // `full` (a delta payload without copies; empty for none), whether it `repairs`, then the
    // variants; the entry header names the first variant's old file.
    void addVariantsEntry(const std::string& name, std::uint32_t newSize, std::uint32_t newCrc,
                          const std::vector<unsigned char>& full, const std::vector<Variant>& variants,
                          bool repairs = true);
    // A file the update removes that may be any of the old files (size, CRC-32) in `pairs`.
    void addRemovalVariantsEntry(const std::string& name,
                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);
    // A file of `origSize` bytes with CRC-32 `origCrc` that the update removes.
    void addRemovalEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc);
    // A folder of the new version, made with the folders above it: its name only.
    void addFolderEntry(const std::string& name);
    // Any entry, as stored; for packages that break the rules on purpose.
    void addRawEntry(std::uint32_t newSize, std::uint32_t origSize, std::uint32_t origCrc,
                     const std::string& name, const std::vector<unsigned char>& payload);

    std::uint32_t entryCount() const { return entryCount_; }
    // Output not yet taken by the caller; a caller that streams to a file takes and clears
    // it, and at the end writes entryCount() at offset 128 itself.
    std::vector<unsigned char>& pending() { return bytes_; }
    // The whole package, entry count included, for a writer whose output was never taken.
    std::vector<unsigned char> image() const;

    // A length-prefixed string that carries its NUL.
    static void putString(std::vector<unsigned char>& out, const std::string& text);
    static std::vector<unsigned char> encodeRecords(const std::vector<Record>& records);

private:
    void putEntryStart(std::uint32_t newSize, std::uint32_t origSize, std::uint32_t origCrc,
                       const std::string& name, std::uint32_t payloadSize, std::uint32_t kind = 0);

    std::vector<unsigned char> bytes_;
    std::uint32_t entryCount_ = 0;
};

}  // namespace package
