// The patch package's layout: field reading, the package validator and a walk over the
// entries of a package that passed it. Shared by the engine, the installer and orvpatch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/le_bytes.h"

namespace package {

constexpr std::uint32_t kTitleAreaSize = 128;
constexpr std::uint32_t kEntryCountOffset = 128;
constexpr std::uint32_t kHeaderSize = 132;
constexpr std::uint32_t kRegKeyCapacity = 128;
constexpr std::uint32_t kRegValueCapacity = 32;
constexpr std::uint32_t kNameCapacity = 512;
constexpr std::uint32_t kEntryHeaderSize = 16;
constexpr std::uint32_t kRecordHeaderSize = 8;
// Offsets into a package are 32-bit.
constexpr std::uint64_t kLargestPackage = 0xFFFFFFFFu;
// Longest game folder, full path or folder text, without the terminator.
constexpr std::size_t kMaxPathLength = 255;
// A finished file is written next to its target under this suffix, then moved over it;
// four characters, so that a full path of 255 stays within Windows' MAX_PATH.
constexpr char kTempSuffix[] = ".~pt";
// Entry kinds, the entry header's fourth word: the classic records or stored file, and the
// compressed delta or compressed stored file.
constexpr std::uint32_t kKindClassic = 0;
constexpr std::uint32_t kKindDelta = 1;

// One entry as stored; pointers point into the package image.
struct EntryView {
    std::uint32_t index;
    std::size_t offset;  // of the entry's first byte
    std::uint32_t newSize;
    std::uint32_t origSize;
    std::uint32_t origCrc;
    std::uint32_t reserved;
    const char* name;  // terminated text
    std::uint32_t nameLength;  // L as stored, the NUL included
    std::uint32_t payloadSize;
    const unsigned char* payload;
    std::uint32_t recordCount;  // diff entries; 0 for new-file entries
    bool isNewFile() const { return origSize == 0; }
};

// The CRC-32 of the whole new file, for an entry (of a validated package) that stores one:
// the delta kind does, in its payload's first word; the classic kind does not.
bool storedNewCrc(const EntryView& entry, std::uint32_t& crc);

// The header fields of a package that passed validation.
struct HeaderView {
    const char* title;
    const char* regKey;
    const char* regValue;
    std::uint32_t entryCount;
    std::size_t entriesPos;
};

// Called for each entry once it has been checked; return false to stop the walk.
class EntryVisitor {
public:
    virtual ~EntryVisitor() = default;
    virtual bool visit(const EntryView& entry) = 0;
};

struct Verdict {
    bool valid;
    std::size_t offset;  // where the first broken rule was found
    const char* rule;  // English, one line; nullptr when valid
};

// Checks a package image of `size` bytes against every rule the readers rely on (an image
// larger than kLargestPackage is refused), and that every entry name stays inside the game
// folder, and that no two entries name one place on Windows (names equal without regard to
// case, or one entry's name a folder of another's). Linear in the image but for that
// comparison, n log n in the entries; reads nothing outside the image. `header` (optional) is filled when
// the header is sound; `visitor` (optional) sees each entry that passed its checks, in
// stored order.
Verdict validate(const unsigned char* image, std::size_t size, HeaderView* header = nullptr,
                 EntryVisitor* visitor = nullptr);

// A name stays inside the game folder and is a valid Windows file name: it begins with a
// backslash; its components are non-empty, not "." or "..", do not end in a dot or a blank,
// are no device names (CONIN$ and CONOUT$ included), and hold no control character or any of
// <>:"/|?*; and it does not end in the temporary suffix in any letter case, whose file the
// run would replace or remove. Returns nullptr
// when acceptable, else why not.
const char* nameFault(const char* name, std::size_t length);

}  // namespace package
