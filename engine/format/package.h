// The patch package's layout, its one validator and the index of a package that passed it.
// Shared by the engine, the installer and orvpatch.
#pragma once

#include <cstddef>
#include <cstdint>

#include <memory>
#include <utility>
#include <vector>

#include "format/byte_source.h"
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
// The name of the temporary folder in a game file's folder, where its new content is written
// before it is moved over the file; and the suffix of a temporary file written beside its
// file instead (by installers before that folder, for a package with a folder of that name,
// for a path at Windows' limits): four characters, so that a full path of 255 stays within
// Windows' MAX_PATH.
constexpr char kTempSuffix[] = ".~pt";
// Entry kinds, the entry header's fourth word: the classic records or stored file; the
// compressed delta or compressed stored file; and records followed by the new file's CRC-32
// (a new file as records too), which `build` writes for every classic entry; a file the
// update removes; and a delta whose copies read another file of the old version (a renamed,
// moved or split file), its payload that file's name, size and CRC-32, then a delta payload;
// a folder of the new version (made with the folders above it), its name only.
constexpr std::uint32_t kKindClassic = 0;
constexpr std::uint32_t kKindDelta = 1;
constexpr std::uint32_t kKindChecked = 2;
constexpr std::uint32_t kKindRemoval = 3;
constexpr std::uint32_t kKindSourceDelta = 4;
constexpr std::uint32_t kKindFolder = 5;
// A file of several old versions: what each old version of it (size and CRC-32) needs, and
// optionally its whole new content, compressed once, for a file that matches none; and a
// file the update removes that may be any of several old files.
constexpr std::uint32_t kKindVariants = 6;
constexpr std::uint32_t kKindRemovalVariants = 7;
// Several entries stored together in one compressed stream, so that what they have in common
// (their names' folders, alike changes) is stored once; no name of its own. The entries inside
// are entries of the package like any other, in the group's place in the order.
constexpr std::uint32_t kKindGroup = 8;
// The group's fields before its stream: the entries' count, their bytes decoded, the codec.
constexpr std::uint32_t kGroupHeaderSize = 12;
// What a reader holds of a package's groups, decoded: each at most 4 MiB, all together at most
// 16 MiB; the stream's zstd window and LZMA2 dictionary at most 2^22.
constexpr std::uint32_t kMaxGroupBytes = 4u << 20;
constexpr std::uint64_t kMaxGroupsBytes = 16u << 20;
constexpr unsigned kGroupWindowLog = 22;
// A variant's kind: the delta kind, the checked kind, or the entry's whole new content.
constexpr std::uint32_t kVariantFull = 6;
constexpr std::uint32_t kMaxVariants = 256;
// The variants kind's fields before its full content: newCrc, the variant count, the full
// content's size, and whether it repairs (a file that matches no variant may take it, a missing
// file is made from it).
constexpr std::uint32_t kVariantsHeaderSize = 16;
// Each variant's fields before its payload: old size, old CRC-32, kind, payload size.
constexpr std::uint32_t kVariantHeaderSize = 16;
// The source-delta kind's fields after the source's name: its size and CRC-32.
constexpr std::uint32_t kSourceFieldsSize = 8;
// The checked kind's payload ends in the new file's CRC-32.
constexpr std::uint32_t kNewCrcSize = 4;

// One entry as the validator found it: everything the passes need, none of the payload.
struct Entry {
    std::uint64_t offset = 0;  // of the entry's first byte
    std::uint32_t newSize = 0;
    std::uint32_t origSize = 0;
    std::uint32_t origCrc = 0;
    std::uint32_t kind = 0;  // one of the kKind values above
    std::uint32_t nameLength = 0;  // L as stored, the NUL included
    std::uint32_t payloadSize = 0;
    std::uint64_t payloadStart = 0;  // of the payload's first byte
    std::uint32_t recordCount = 0;  // diff entries of the classic kind; 0 otherwise
    // The CRC-32 of the whole new file, where the entry stores one (the delta kind, in its
    // payload's first word).
    bool hasNewCrc = false;
    std::uint32_t newCrc = 0;
    std::uint32_t nameAt = 0;  // the name's text in the index
    // The source-delta kind: the source's name in the index, its size and CRC-32, and where
    // the delta payload begins (from the payload's first byte; 0 for the delta kind).
    std::uint32_t sourceAt = 0;
    std::uint32_t sourceSize = 0;
    std::uint32_t sourceCrc = 0;
    std::uint32_t deltaAt = 0;
    // The variants kinds: where the entry's variants lie in the index, how many, and whether
    // the whole new content follows them there (Index::full).
    std::uint32_t variantAt = 0;
    std::uint32_t variantCount = 0;
    bool hasFull = false;
    bool repairs = false;
    // A variant's old version: the size and CRC-32 its file has there (for a variant that
    // takes the whole new content, origSize is 0 while these name the old file).
    std::uint32_t pairSize = 0;
    std::uint32_t pairCrc = 0;
    // A variant that takes the whole new content: its stream is the full content's, checked
    // once as that.
    bool takesFull = false;
    // An entry inside a group: 1 + the group's number (0 for an entry of the package itself),
    // and where the group's payload starts in the package. Its offsets above are in the
    // group's decoded bytes; faults are reported at the group's payload.
    std::uint32_t group = 0;
    std::uint64_t groupAt = 0;
    std::uint64_t placeOf(std::uint64_t at) const { return group != 0 ? groupAt : at; }
    // A removal's origSize 0 is an empty file, not a new one; a folder entry names no file; an
    // entry of several old versions is never new as a whole (one of its variants may be a
    // missing file).
    bool isNewFile() const {
        return origSize == 0 && !isRemoval() && kind != kKindFolder && kind != kKindVariants;
    }
    bool isRemoval() const { return kind == kKindRemoval || kind == kKindRemovalVariants; }
    bool isFolder() const { return kind == kKindFolder; }
    bool hasVariants() const { return kind == kKindVariants || kind == kKindRemovalVariants; }
    // A file empty or missing in the old version whose game file verification still checks
    // when it is there (the checked and source-delta kinds), so that a player's own content
    // is asked about.
    bool checksPresentFile() const {
        return origSize == 0 && (kind == kKindChecked || kind == kKindSourceDelta);
    }
    bool hasSource() const { return kind == kKindSourceDelta; }
    // A delta payload, the entry's own or after its source's fields.
    bool isDelta() const { return kind == kKindDelta || hasSource(); }
    std::uint64_t deltaStart() const { return payloadStart + deltaAt; }
    std::uint32_t deltaSize() const { return payloadSize - deltaAt; }
    // What the delta's copies may reach: the old file's size, or the source's.
    std::uint32_t copyBound() const { return hasSource() ? sourceSize : origSize; }
    std::uint64_t payloadEnd() const { return payloadStart + payloadSize; }
    // An old version's file as a variant has it: its size and CRC-32.
    bool isPairOf(std::uint64_t size, std::uint32_t crc) const { return size == pairSize && crc == pairCrc; }
    // The records of the classic and the checked kind: the payload, less the checked kind's CRC.
    std::uint32_t recordBytes() const { return kind == kKindChecked ? payloadSize - kNewCrcSize : payloadSize; }
};

// A package that passed validation: its header texts and its entries, in memory bounded by
// the number of entries. The passes use only this; the payloads stay in the package.
class Index {
public:
    const char* title() const { return title_; }
    const char* regKey() const { return regKey_; }
    const char* regValue() const { return regValue_; }
    std::uint64_t entriesPos() const { return entriesPos_; }
    std::uint32_t entryCount() const { return static_cast<std::uint32_t>(entries_.size()); }
    const Entry& entry(std::uint32_t i) const { return entries_[i]; }
    // The variants of an entry of several old versions: each an entry of its own kind (the
    // delta or the checked kind) whose origSize and origCrc are that old version's file, the
    // entry's name and new size; a removal's are removal entries. Variant k of entry i.
    const Entry& variant(std::uint32_t i, std::uint32_t k) const { return variants_[entries_[i].variantAt + k]; }
    // Its whole new content as a new-file entry of the delta kind; nullptr when it has none.
    const Entry* full(std::uint32_t i) const {
        return entries_[i].hasFull ? &variants_[entries_[i].variantAt + entries_[i].variantCount] : nullptr;
    }
    // The whole new content where it also serves files that match no variant, else nullptr.
    const Entry* repair(std::uint32_t i) const { return entries_[i].repairs ? full(i) : nullptr; }
    // Every entry whose payload may be a delta stream: the entries, then every variant and
    // full content, for the deep check (which passes over a variant that takes the full
    // content).
    std::uint32_t streamCount() const { return static_cast<std::uint32_t>(entries_.size() + variants_.size()); }
    const Entry& stream(std::uint32_t k) const {
        return k < entries_.size() ? entries_[k] : variants_[k - entries_.size()];
    }
    // Terminated text; the length is strlen's.
    const char* name(std::uint32_t i) const { return names_.data() + entries_[i].nameAt; }
    // The source-delta kind's source, terminated; empty for other kinds.
    const char* sourceName(std::uint32_t i) const {
        return entries_[i].hasSource() ? names_.data() + entries_[i].sourceAt : "";
    }
    // Where an entry's payload is read: the package's `bytes`, or for an entry inside a group
    // the group's decoded bytes, which the index holds (checked, as the package is, when read).
    ByteSource& bytes(const Entry& entry, ByteSource& package) const {
        return entry.group != 0 ? groups_[entry.group - 1]->view : package;
    }
    std::uint32_t groupCount() const { return static_cast<std::uint32_t>(groups_.size()); }
    // Group k's payload as stored in the package, and its entries' bytes decoded.
    std::uint32_t groupStored(std::uint32_t k) const { return groups_[k]->stored; }
    std::uint32_t groupDecoded(std::uint32_t k) const { return static_cast<std::uint32_t>(groups_[k]->bytes.size()); }
    // For respelling a name's letter case in place (orvpatch apply), never its length.
    char* mutableName(std::uint32_t i) { return names_.data() + entries_[i].nameAt; }
    // The same for a source-delta entry's source; nullptr for other kinds.
    char* mutableSourceName(std::uint32_t i) {
        return entries_[i].hasSource() ? names_.data() + entries_[i].sourceAt : nullptr;
    }
    void clear();

private:
    friend struct Checker;
    char title_[kTitleAreaSize] = {};
    char regKey_[kRegKeyCapacity] = {};
    char regValue_[kRegValueCapacity] = {};
    std::uint64_t entriesPos_ = 0;
    std::vector<Entry> entries_;
    std::vector<Entry> variants_;
    std::vector<char> names_;
    struct Group {
        Group(std::vector<unsigned char>&& decoded, std::uint32_t payload)
            : bytes(std::move(decoded)), view(bytes.data(), bytes.size()), stored(payload) {}
        std::vector<unsigned char> bytes;
        mutable MemoryBytes view;
        std::uint32_t stored;
    };
    std::vector<std::shared_ptr<const Group>> groups_;
};

struct Verdict {
    bool valid;
    std::size_t offset;  // where the first broken rule was found
    const char* rule;  // English, one line; nullptr when valid
};

// Decodes one delta entry's stream whole (nothing to do for the other kinds); nullptr when
// sound, else the fault. Given to the validator by the deep check, which owns the decoder
// (check/package_validation.h).
using StreamCheck = const char* (*)(ByteSource& source, const Entry& entry);
// Decodes a group's stream of `packedSize` bytes at `start`, of StreamCodec `codec`, into the
// `rawSize` bytes at `out`, exactly; nullptr when sound, else the fault. Given by the readers'
// validation, which owns the decoders (the groups are decoded at every depth).
using GroupDecode = const char* (*)(ByteSource& source, std::uint64_t start, std::uint32_t packedSize, unsigned codec,
                                    unsigned char* out, std::uint32_t rawSize);

// Checks a package of `source.size()` bytes against every rule the readers rely on (one
// larger than kLargestPackage is refused), and that every entry name stays inside the game
// folder, and that no two entries name one place on Windows (names equal without regard to
// case, or one entry's name a folder of another's). Reads the package front to back in
// windows, never outside it; its memory grows with the entries, not the payloads (n log n
// time in the entries for the name comparison), and a shortage is a verdict. `index`
// (optional) receives the entries when the package is valid, and is empty otherwise.
// `streams` decodes each delta entry's stream where the entry is checked; without it the
// streams are left to a later check; `groups` decodes each group (without it a group is
// refused). Readers call package::validate (check/package_validation.h).
Verdict validateLayout(ByteSource& source, Index* index, StreamCheck streams, GroupDecode groups);

// A name stays inside the game folder and is a valid Windows file name: it begins with a
// backslash; its components are non-empty, not "." or "..", do not end in a dot or a blank,
// are no device names (COM0, LPT0, CONIN$ and CONOUT$ included, whatever blanks and dots stand
// before the extension), and hold no control character or any of
// <>:"/|?*; and it does not end in the temporary suffix in any letter case, whose file the
// run would replace or remove. Returns nullptr
// when acceptable, else why not.
const char* nameFault(const char* name, std::size_t length);
// The same rules for a source-delta entry's source, in texts that name the source.
const char* sourceNameFault(const char* name, std::size_t length);

}  // namespace package
