// Finds an installer's package through the PE headers, the section table and the three
// levels of the resource directory (type, name, language), read piece by piece.
#include "cli/carried_package.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "format/le_bytes.h"
#include "format/package_place.h"

namespace {

// Works out which bytes of a file are the patch package: the whole file, or the range inside it
// when the file is a Windows program. locatePackage asks findCarriedPackage, which opens a
// ResourceWalk over the headers and looks first for a package place, then for the package itself
// as a resource. The walk's open() must succeed before any lookup, because it fills the section
// list and the resource root that the lookups use. Bytes are fetched through the caller's
// FileReader, and a range found in the resources is tested against the file size before it is
// used.
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kLanguageEnglishUs = 1033;

// Both sizes are kept because either can be the smaller one: file data may be padded past the
// mapped size, and a mapped size may run past the file data.
struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t mappedSize;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

class ResourceWalk {
public:
    // The reader is kept by reference, so it must outlive the walk.
    ResourceWalk(const FileReader& read, std::uint64_t fileSize) : read_(read), fileSize_(fileSize) {}

    // Reads the headers; `why` is set when the file is a Windows program that cannot be read.
    Carrier open(std::string& why) {
        // Up to the PE signature a mismatch means `none`, and the file is then treated as a plain
        // package. After the signature each failure means `damaged`, with a reason in `why`.
        unsigned char dos[64];
        if (fileSize_ < sizeof dos || !read_(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return Carrier::none;
        const std::uint32_t pe = le::u32(dos + 0x3C);
        unsigned char coff[24];
        // The offset is compared first so that the subtraction cannot wrap. The signature is the
        // bytes P, E, 0, 0 read as a little-endian number.
        if (pe > fileSize_ || fileSize_ - pe < sizeof coff || !read_(pe, coff, sizeof coff) ||
            le::u32(coff) != 0x00004550)
            return Carrier::none;
        const std::uint16_t sectionCount = le::u16(coff + 6);
        const std::uint16_t optionalSize = le::u16(coff + 20);
        std::vector<unsigned char> optional(optionalSize);
        // 96 fixed bytes and three directory entries of 8 bytes make 120, the least that holds the
        // resource directory's entry. This check keeps the fixed positions read below inside the
        // buffer.
        if (optionalSize < 96 + 3 * 8 || !read_(pe + 24, optional.data(), optional.size()))
            return fail(why, "its optional header is cut short");
        // The positions 92 and 96 used next hold only for the 32-bit layout, so the magic is
        // checked before them.
        if (le::u16(optional.data()) != kPe32Magic) return fail(why, "it is not a 32-bit Windows program");
        if (le::u32(&optional[92]) < 3) return fail(why, "it has no resource directory");
        // The resource directory is the third entry, index 2, so it starts 2 * 8 = 16 bytes into
        // the directory array.
        resourceRva_ = le::u32(&optional[96 + 16]);
        std::vector<unsigned char> table(std::size_t{sectionCount} * 40);
        if (!read_(pe + 24 + optionalSize, table.data(), table.size()))
            return fail(why, "its section table is cut short");
        for (std::size_t i = 0; i < sectionCount; ++i) {
            const unsigned char* h = &table[i * 40];
            const std::uint32_t virtualSize = le::u32(h + 8);
            const std::uint32_t rawSize = le::u32(h + 16);
            // A virtual size of 0 would make the section look empty to fileOffset, so the raw size
            // stands in for it.
            sections_.push_back({le::u32(h + 12), virtualSize != 0 ? virtualSize : rawSize, rawSize, le::u32(h + 20)});
        }
        return Carrier::found;
    }

    // The file offset of `length` bytes at `rva`, all inside one section's file data.
    bool fileOffset(std::uint64_t rva, std::uint64_t length, std::uint64_t& offset) const {
        // Example: a section at 0x1000 with mapped size 0x300, raw size 0x400 and raw offset
        // 0x600. For rva 0x1200 and length 0x100, inSection is 0x200, the end 0x300 just fits, and
        // the offset is 0x800; one byte more and the section is passed over.
        for (const Section& s : sections_) {
            if (rva < s.virtualAddress) continue;
            const std::uint64_t inSection = rva - s.virtualAddress;
            const std::uint64_t available = s.mappedSize < s.rawSize ? s.mappedSize : s.rawSize;
            if (inSection + length > available) continue;
            offset = s.rawOffset + inSection;
            // The section table may claim data beyond the end of a shortened file.
            return offset + length <= fileSize_;
        }
        return false;
    }

    bool readAt(std::uint64_t rva, unsigned char* out, std::size_t length) const {
        std::uint64_t offset = 0;
        return fileOffset(rva, length, offset) && read_(offset, out, length);
    }

    // The target of the directory entry at `table` (relative to the resource root) whose key
    // is `name` (a type given by name) or `id`; false when there is none. With
    // `anyLanguage` the first entry serves when `id` is missing.
    bool child(std::uint32_t table, const char16_t* name, std::uint32_t id, std::uint32_t& target,
               bool anyLanguage = false) const {
        unsigned char header[16];
        if (!readAt(std::uint64_t{resourceRva_} + table, header, sizeof header)) return false;
        // Named entries and id entries are counted separately but stored in one array. Each count
        // has 16 bits, so the array read next stays under 1 MiB whatever the file says.
        const std::size_t count = std::size_t{le::u16(header + 12)} + le::u16(header + 14);
        std::vector<unsigned char> entries(count * 8);
        if (!readAt(std::uint64_t{resourceRva_} + table + 16, entries.data(), entries.size())) return false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t key = le::u32(&entries[i * 8]);
            const bool named = (key & kHighBit) != 0;
            // A key with the high bit set is the offset of a name, otherwise it is an id; the two
            // kinds are never compared with each other.
            if (named != (name != nullptr)) continue;
            if (named ? isName(key & ~kHighBit, name) : key == id) {
                target = le::u32(&entries[i * 8 + 4]);
                return true;
            }
        }
        // The fallback takes the first entry whatever its key; an empty table has none to give.
        if (!anyLanguage || count == 0) return false;
        target = le::u32(&entries[4]);
        return true;
    }

    std::uint32_t resourceRva() const { return resourceRva_; }

private:
    static Carrier fail(std::string& why, const char* text) {
        why = text;
        return Carrier::damaged;
    }

    // Only the file's letters are raised to upper case, so `name` must be given in upper case. The
    // stored string is a 16-bit length and then its UTF-16 units: for DATA, 10 bytes are read and
    // the length must be 4. Names over 16 units would not fit the buffer and never match.
    bool isName(std::uint32_t at, const char16_t* name) const {
        std::size_t length = 0;
        while (name[length] != 0) ++length;
        unsigned char text[2 + 2 * 16];
        if (length > 16 || !readAt(std::uint64_t{resourceRva_} + at, text, 2 + 2 * length) || le::u16(text) != length)
            return false;
        for (std::size_t i = 0; i < length; ++i) {
            std::uint16_t unit = le::u16(text + 2 + 2 * i);
            if (unit >= 'a' && unit <= 'z') unit = static_cast<std::uint16_t>(unit - 'a' + 'A');
            if (unit != name[i]) return false;
        }
        return true;
    }

    const FileReader& read_;
    std::uint64_t fileSize_;
    std::uint32_t resourceRva_ = 0;
    std::vector<Section> sections_;
};

// The data of DATA `id` (language 1033, else the first), as a file range.
bool resourceData(const ResourceWalk& walk, std::uint32_t id, std::uint64_t& offset, std::uint32_t& size) {
    std::uint32_t names = 0, languages = 0, data = 0;
    // In a target the high bit marks a further table. It must be set at the type and name levels
    // and clear at the language level, where the target is the data entry.
    if (!walk.child(0, u"DATA", 0, names) || (names & kHighBit) == 0) return false;
    if (!walk.child(names & ~kHighBit, nullptr, id, languages) || (languages & kHighBit) == 0) return false;
    if (!walk.child(languages & ~kHighBit, nullptr, kLanguageEnglishUs, data, true) || (data & kHighBit) != 0)
        return false;
    unsigned char entry[16];
    if (!walk.readAt(std::uint64_t{walk.resourceRva()} + data, entry, sizeof entry)) return false;
    size = le::u32(entry + 4);
    // The data entry holds an address relative to the image, not to the resource root, so
    // resourceRva() is not added here.
    return walk.fileOffset(le::u32(entry), size, offset);
}

}  // namespace

// The reader keeps only the pointer, so the memory must outlive it. A range past the end is
// refused whole, with nothing copied.
FileReader memoryReader(const unsigned char* data, std::uint64_t size) {
    return [data, size](std::uint64_t offset, unsigned char* out, std::size_t length) {
        if (offset > size || length > size - offset) return false;
        if (length > 0) std::memcpy(out, data + offset, length);
        return true;
    };
}

Carrier findCarriedPackage(const FileReader& read, std::uint64_t fileSize, CarriedPackage& found, std::string& why) {
    ResourceWalk walk(read, fileSize);
    const Carrier opened = walk.open(why);
    if (opened != Carrier::found) return opened;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    // The place comes first, and a bad one ends the search: the package resource is tried only
    // when no place was found.
    if (resourceData(walk, package::kPlaceResourceId, offset, size)) {
        unsigned char bytes[package::kPlaceSize];
        package::Place place{};
        // The size is tested before the read, so a resource of another length cannot overrun
        // `bytes`.
        if (size != sizeof bytes || !read(offset, bytes, sizeof bytes) || !package::decodePlace(bytes, size, place)) {
            why = "its package place (resource DATA 4) is damaged";
            return Carrier::damaged;
        }
        // With a file of 1000 bytes, offset 900 and size 200, only 100 bytes remain and the
        // installer is refused.
        if (place.offset > fileSize || place.size > fileSize - place.offset) {
            why = "it is cut short: its package ends past the end of the file";
            return Carrier::damaged;
        }
        found = {place.offset, place.size, true, place.crc};
        return Carrier::found;
    }
    if (resourceData(walk, package::kPackageResourceId, offset, size)) {
        found = {offset, size, false, 0};
        return Carrier::found;
    }
    why = "it carries no patch package (neither a package place nor the resource DATA 3)";
    return Carrier::damaged;
}

bool locatePackage(const FileReader& read, std::uint64_t fileSize, CarriedPackage& where, bool& installer,
                   std::string& error) {
    where = {0, fileSize, false, 0};
    std::string why;
    const Carrier carrier = findCarriedPackage(read, fileSize, where, why);
    // Set before the error returns, so a caller can tell a damaged installer from a plain package.
    installer = carrier != Carrier::none;
    if (carrier == Carrier::none) {
        where = {0, fileSize, false, 0};
        return true;
    }
    if (carrier == Carrier::damaged) {
        error = "damaged installer: " + why;
        return false;
    }
    std::uint32_t crc = 0;
    // Only a package found through a place brings a CRC-32; the check reads the whole package
    // once. A package held directly as a resource is accepted here without one.
    if (where.hasCrc && !Crc32OfReads(read, where.offset, where.size, crc)) {
        error = "damaged installer: its package cannot be read";
        return false;
    }
    if (where.hasCrc && crc != where.crc) {
        char text[128];
        std::snprintf(text, sizeof text, "damaged installer: its package's CRC-32 is %08X, not %08X as it says", crc,
                      where.crc);
        error = text;
        return false;
    }
    return true;
}
