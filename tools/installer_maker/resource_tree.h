// The resource directory of a PE file as a tree of type, name and language, read from an
// image and laid out again as the bytes of a resource section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "spliced_bytes.h"

namespace pe {
class PeImage;
}

namespace rsrc {

constexpr std::uint32_t kTypeIcon = 3;
constexpr std::uint32_t kTypeBitmap = 2;
constexpr std::uint32_t kTypeString = 6;
constexpr std::uint32_t kTypeIconGroup = 14;
constexpr std::uint32_t kTypeVersion = 16;
constexpr std::uint32_t kTypeManifest = 24;
constexpr std::uint16_t kLanguageEnglishUs = 1033;

// A name or a number. Named entries sort first, by their UTF-16 code units, then numbers
// in ascending order: the order the loader's binary search expects.
using Key = std::variant<std::u16string, std::uint32_t>;

// The header fields of a directory table, kept so that a tree reads back as it was.
struct Stamp {
    std::uint32_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    bool operator==(const Stamp& other) const {
        return characteristics == other.characteristics && timeDateStamp == other.timeDateStamp &&
               majorVersion == other.majorVersion && minorVersion == other.minorVersion;
    }
};

struct Data {
    std::uint32_t codePage = 0;
    std::vector<unsigned char> bytes;
    // Set instead of `bytes` for data laid out by reference (the package): never copied.
    const unsigned char* borrowed = nullptr;
    std::size_t borrowedSize = 0;
    std::size_t size() const { return borrowed != nullptr ? borrowedSize : bytes.size(); }
    bool operator==(const Data& other) const {
        return codePage == other.codePage && bytes == other.bytes && borrowed == other.borrowed &&
               borrowedSize == other.borrowedSize;
    }
};

template <class Child>
struct Directory {
    Stamp stamp;
    std::map<Key, Child> entries;
    bool operator==(const Directory& other) const { return stamp == other.stamp && entries == other.entries; }
    bool operator!=(const Directory& other) const { return !(*this == other); }
};

using LanguageDirectory = Directory<Data>;
using NameDirectory = Directory<LanguageDirectory>;
using Tree = Directory<NameDirectory>;

// The image's resource tree, empty when it has none. Throws InstallerError when the
// directory is damaged or not three levels deep.
Tree readTree(const pe::PeImage& image);

// The resource section's bytes for a section that starts at `sectionRva`: directory
// tables, data entries, names, then the data, each aligned. Borrowed data stays where it
// is and is spliced in.
Spliced layOutSpliced(const Tree& tree, std::uint32_t sectionRva);
// The same as one buffer.
std::vector<unsigned char> layOut(const Tree& tree, std::uint32_t sectionRva);

// Makes `bytes` the one language version of type/name. Other languages of that name go:
// the loader could prefer one of them to `language`.
void setOnly(Tree& tree, const Key& type, const Key& name, std::uint16_t language, std::vector<unsigned char> bytes);
// The same with borrowed bytes, which must outlive the tree's layout and output.
void setOnlyBorrowed(Tree& tree, const Key& type, const Key& name, std::uint16_t language, const unsigned char* bytes,
                     std::size_t size);

// The data of type/name/language, or nullptr.
const Data* find(const Tree& tree, const Key& type, const Key& name, std::uint16_t language);

}  // namespace rsrc
