// A 32-bit PE file in memory: its headers and section table, reads by RVA, and the one
// change the installer maker makes to it, a rebuilt resource section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "spliced_bytes.h"

namespace pe {

constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kCertificateDirectory = 4;
constexpr std::uint32_t kBaseRelocationDirectory = 5;
constexpr std::size_t kSectionHeaderSize = 40;
// Offsets of fields inside the optional header (PE32).
constexpr std::size_t kSizeOfInitializedDataField = 8;
constexpr std::size_t kSectionAlignmentField = 32;
constexpr std::size_t kFileAlignmentField = 36;
constexpr std::size_t kSizeOfImageField = 56;
constexpr std::size_t kSizeOfHeadersField = 60;
constexpr std::size_t kCheckSumField = 64;
constexpr std::size_t kDataDirectoriesField = 96;

struct Section {
    std::string name;  // as stored, up to 8 bytes
    std::uint32_t virtualSize;
    std::uint32_t virtualAddress;
    std::uint32_t sizeOfRawData;
    std::uint32_t pointerToRawData;
    std::uint32_t characteristics;
    // The loader maps VirtualSize bytes, or SizeOfRawData when VirtualSize is 0.
    std::uint32_t mappedSize() const { return virtualSize != 0 ? virtualSize : sizeOfRawData; }
};

struct DataDirectory {
    std::uint32_t rva;
    std::uint32_t size;
};

// How the rebuilt resource section replaces the old one.
enum class ResourceLayout {
    rewriteLast,  // the resource section is last: rewritten in place
    rewriteBeforeRelocations,  // only relocations follow it: rewritten in place, they move after it
    append,  // a new section follows the last one; the old one stays, unused
};

// Where the rebuilt resource section goes.
struct ResourcePlacement {
    ResourceLayout layout;
    std::uint32_t rva;  // of the section's first byte, which is the resource directory
};

class PeImage {
public:
    // Parses a PE32 file; throws InstallerError saying what makes it unusable.
    explicit PeImage(std::vector<unsigned char> file);

    const std::vector<unsigned char>& bytes() const { return file_; }
    const std::vector<Section>& sections() const { return sections_; }
    DataDirectory dataDirectory(std::uint32_t index) const;
    std::uint32_t optionalField(std::size_t offset) const;
    std::size_t checksumOffset() const { return optionalOffset_ + kCheckSumField; }
    std::uint16_t sectionCount() const { return static_cast<std::uint16_t>(sections_.size()); }
    std::uint32_t pointerToSymbolTable() const;

    // `length` bytes at `rva`, or nullptr unless all of them are file data of one section.
    const unsigned char* at(std::uint32_t rva, std::uint32_t length) const;

    // The resource section is rewritten in place when it is the last section, in the
    // table and in the file, or when only the base-relocation section follows it, which
    // then moves behind it; otherwise a new one follows the last section. Throws when
    // none can be done.
    ResourcePlacement planResourceSection() const;
    // The whole file with `resources` (built for placement.rva) as its resource section,
    // headers, sizes and checksum updated; whatever followed the sections in the file
    // (the COFF symbol table of an unstripped file) is kept after the last section.
    // With `leaveChecksum` the CheckSum field (at checksumOffset()) stays zero for a writer
    // that sums the pieces as it writes them, so that they are read once.
    Spliced withResourceSection(const ResourcePlacement& placement, const Spliced& resources,
                                bool leaveChecksum = false) const;
    std::vector<unsigned char> withResourceSection(const ResourcePlacement& placement,
                                                   const std::vector<unsigned char>& resources) const;

private:
    std::size_t endOfSectionData() const;
    bool onlyRelocationsFollowResources() const;
    std::size_t sectionHeaderOffset(std::size_t index) const;

    std::vector<unsigned char> file_;
    std::vector<Section> sections_;
    std::size_t peOffset_ = 0;
    std::size_t optionalOffset_ = 0;
    std::size_t sectionTableOffset_ = 0;
    std::uint32_t directoryCount_ = 0;
};

}  // namespace pe
