// Reads and rewrites a 32-bit PE file's headers and section table.
#include "pe_image.h"

#include <algorithm>
#include <limits>

#include "installer_error.h"
#include "format/le_bytes.h"
#include "pe_checksum.h"

namespace pe {

namespace {

// Parses a PE file into checked headers and a section list, then produces new files in which the
// resource section is replaced or added. The constructor rejects inconsistent headers, so the
// later methods can index them without checking again. Planning comes first, because resource data
// is addressed by RVA and must be laid out for the address the plan returns. Writing then follows
// that plan on the same image, moves what lies behind the resources, and patches the headers. The
// parsed file itself is not changed, so one plan can be written several times.
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kInitializedDataReadable = 0x40000040;  // CNT_INITIALIZED_DATA | MEM_READ

// Clearing the lowest set bit leaves zero for a power of two: 0x1000 & 0x0FFF is 0. Zero is
// refused because alignUp divides by the alignment.
bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Rounds up to a multiple: 0x1234 with alignment 0x200 gives 0x1400, and 0x1400 stays as it is.
// The 64-bit arithmetic keeps values near 4 GiB from wrapping before checkedU32 sees them.
std::uint64_t alignUp(std::uint64_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Sizes, offsets and addresses in the headers are 32 bits wide; a larger value must stop the work
// rather than be truncated. `what` completes the message.
std::uint32_t checkedU32(std::uint64_t value, const char* what) {
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw InstallerError(std::string("the installer would be too large: its ") + what +
                             " exceeds 4 GiB");
    return static_cast<std::uint32_t>(value);
}

}  // namespace

PeImage::PeImage(std::vector<unsigned char> file) : file_(std::move(file)) {
    const std::size_t size = file_.size();
    // The 64 bytes are the DOS header, whose last field, at 0x3C, holds the offset of the PE
    // signature.
    if (size < 64 || file_[0] != 'M' || file_[1] != 'Z') throw InstallerError("not a PE file: no MZ header");
    peOffset_ = le::u32(&file_[0x3C]);
    // The size is at least 64 here, so the subtraction cannot wrap. Passing this test also means
    // that the signature and the whole COFF header lie in the file.
    if (peOffset_ > size - 4 - kCoffHeaderSize || le::u32(&file_[peOffset_]) != 0x00004550)
        throw InstallerError("not a PE file: no PE signature");
    const unsigned char* coff = &file_[peOffset_ + 4];
    const std::uint16_t sectionCount = le::u16(coff + 2);
    const std::uint16_t optionalSize = le::u16(coff + 16);
    optionalOffset_ = peOffset_ + 4 + kCoffHeaderSize;
    // The fixed fields end where the data directories begin, so from here on optionalField can
    // read any of them.
    if (optionalSize < kDataDirectoriesField || optionalOffset_ + optionalSize > size)
        throw InstallerError("damaged PE file: the optional header is cut short");
    const std::uint16_t magic = le::u16(&file_[optionalOffset_]);
    if (magic == kPe32PlusMagic) throw InstallerError("a 64-bit PE file; the installer stub must be 32-bit");
    if (magic != kPe32Magic) throw InstallerError("damaged PE file: unknown optional header kind");
    directoryCount_ = optionalField(kDataDirectoriesField - 4);
    // Dividing the room avoids overflow from a huge count. A usual 224-byte header with
    // directories at 96 has room for (224 - 96) / 8 = 16 entries.
    if (directoryCount_ > (optionalSize - kDataDirectoriesField) / 8)
        throw InstallerError("damaged PE file: more data directories than its optional header holds");
    if (directoryCount_ <= kResourceDirectory)
        throw InstallerError("the PE file has no slot for a resource directory");

    const std::uint32_t sectionAlignment = optionalField(kSectionAlignmentField);
    const std::uint32_t fileAlignment = optionalField(kFileAlignmentField);
    if (!isPowerOfTwo(sectionAlignment) || !isPowerOfTwo(fileAlignment) || fileAlignment > sectionAlignment)
        throw InstallerError("damaged PE file: invalid section or file alignment");

    sectionTableOffset_ = optionalOffset_ + optionalSize;
    const std::size_t sizeOfHeaders = optionalField(kSizeOfHeadersField);
    if (sectionCount == 0) throw InstallerError("damaged PE file: it has no sections");
    // The table must fit both the file and the declared headers, as its entries are read here and
    // patched in place when writing.
    if (sectionTableOffset_ + sectionCount * kSectionHeaderSize > std::min(size, sizeOfHeaders))
        throw InstallerError("damaged PE file: the section table lies outside its headers");
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const unsigned char* h = &file_[sectionHeaderOffset(i)];
        Section s;
        // A name of exactly 8 bytes has no terminating NUL, so the search ends at the eighth byte.
        s.name.assign(reinterpret_cast<const char*>(h), static_cast<std::size_t>(std::find(h, h + 8, 0) - h));
        s.virtualSize = le::u32(h + 8);
        s.virtualAddress = le::u32(h + 12);
        s.sizeOfRawData = le::u32(h + 16);
        s.pointerToRawData = le::u32(h + 20);
        s.characteristics = le::u32(h + 36);
        // A section without raw data, such as uninitialised data, is exempt because its file
        // pointer has no meaning.
        if (s.sizeOfRawData != 0 && std::uint64_t{s.pointerToRawData} + s.sizeOfRawData > size)
            throw InstallerError("damaged PE file: section \"" + s.name + "\" runs past the end of the file");
        // Ascending, non-overlapping addresses let the other methods take the last section as the
        // end of the address space. Gaps between sections are accepted.
        if (!sections_.empty()) {
            const Section& before = sections_.back();
            if (s.virtualAddress < std::uint64_t{before.virtualAddress} + before.mappedSize())
                throw InstallerError("damaged PE file: sections are not in ascending address order");
        }
        sections_.push_back(s);
    }
}

// An index beyond the file's directory count reads as an empty entry, so callers need only test
// the size.
DataDirectory PeImage::dataDirectory(std::uint32_t index) const {
    if (index >= directoryCount_) return {0, 0};
    const std::size_t offset = kDataDirectoriesField + 8 * std::size_t{index};
    return {optionalField(offset), optionalField(offset + 4)};
}

// `offset` counts from the start of the optional header and is not checked here; it must leave
// four bytes within the header.
std::uint32_t PeImage::optionalField(std::size_t offset) const { return le::u32(&file_[optionalOffset_ + offset]); }

std::uint32_t PeImage::pointerToSymbolTable() const { return le::u32(&file_[peOffset_ + 4 + 8]); }

std::size_t PeImage::sectionHeaderOffset(std::size_t index) const {
    return sectionTableOffset_ + index * kSectionHeaderSize;
}

// Returns a pointer into the file, or null unless the whole range lies in the stored part of one
// section. The pointer is valid as long as the image's bytes are.
const unsigned char* PeImage::at(std::uint32_t rva, std::uint32_t length) const {
    for (const Section& s : sections_) {
        if (rva < s.virtualAddress) continue;
        const std::uint64_t inSection = rva - s.virtualAddress;
        // Past the raw data the loader supplies zeros that are not in the file; past the mapped
        // size the raw data is padding. With 0x180 mapped and 0x200 raw, 0x180 bytes are
        // available.
        const std::uint64_t available = std::min(s.mappedSize(), s.sizeOfRawData);
        if (inSection + length <= available) return file_.data() + s.pointerToRawData + inSection;
    }
    return nullptr;
}

// Starts from the header size, so a file whose sections hold no raw data ends after its headers.
// Bytes beyond the result are trailing data, which writing carries over.
std::size_t PeImage::endOfSectionData() const {
    std::size_t end = optionalField(kSizeOfHeadersField);
    for (const Section& s : sections_)
        if (s.sizeOfRawData != 0) end = std::max<std::size_t>(end, std::size_t{s.pointerToRawData} + s.sizeOfRawData);
    return std::min(end, file_.size());
}

// The last two sections are the resources and then the base relocations, back to back at
// the end of the section data, and no other directory points into the relocations: their
// entries are RVAs into the other sections, so their bytes can move unchanged.
bool PeImage::onlyRelocationsFollowResources() const {
    if (sections_.size() < 2 || directoryCount_ <= kBaseRelocationDirectory) return false;
    const Section& resources = sections_[sections_.size() - 2];
    const Section& relocations = sections_.back();
    const std::uint64_t relocationsEnd = std::uint64_t{relocations.virtualAddress} + relocations.mappedSize();
    const DataDirectory resourceDirectory = dataDirectory(kResourceDirectory);
    const DataDirectory relocationDirectory = dataDirectory(kBaseRelocationDirectory);
    // The resource directory must start its section, as that section is replaced whole. The
    // relocation directory must lie within the last section, and the raw data of the two must
    // touch and end the section data.
    if (resourceDirectory.size == 0 || resourceDirectory.rva != resources.virtualAddress ||
        resources.sizeOfRawData == 0 || relocations.sizeOfRawData == 0 || relocationDirectory.size == 0 ||
        relocationDirectory.rva < relocations.virtualAddress ||
        std::uint64_t{relocationDirectory.rva} + relocationDirectory.size > relocationsEnd ||
        relocations.pointerToRawData != std::uint64_t{resources.pointerToRawData} + resources.sizeOfRawData ||
        std::size_t{relocations.pointerToRawData} + relocations.sizeOfRawData != endOfSectionData())
        return false;
    // No earlier section may have raw data reaching past the start of the resources, since
    // everything from there on is rewritten.
    for (std::size_t i = 0; i + 2 < sections_.size(); ++i) {
        const Section& s = sections_[i];
        if (s.sizeOfRawData != 0 && std::uint64_t{s.pointerToRawData} + s.sizeOfRawData > resources.pointerToRawData)
            return false;
    }
    for (std::uint32_t i = 0; i < directoryCount_; ++i) {
        if (i == kBaseRelocationDirectory || i == kCertificateDirectory) continue;  // the latter holds a file offset
        const DataDirectory d = dataDirectory(i);
        // Tests whether two half-open ranges overlap. With relocations from 0x5000, a directory at
        // 0x4F00 of size 0x100 ends exactly there and does not count.
        if (d.size != 0 && d.rva < relocationsEnd && std::uint64_t{d.rva} + d.size > relocations.virtualAddress)
            return false;
    }
    return true;
}

ResourcePlacement PeImage::planResourceSection() const {
    if (dataDirectory(kCertificateDirectory).size != 0)
        throw InstallerError("the PE file is signed; write the installer from an unsigned stub and sign the result");
    const Section& last = sections_.back();
    const DataDirectory resources = dataDirectory(kResourceDirectory);
    // Resources in the last section can grow or shrink freely, as no later section has to move.
    // This case is tried before the one with relocations behind them.
    if (resources.size != 0 && resources.rva == last.virtualAddress && last.sizeOfRawData != 0 &&
        std::size_t{last.pointerToRawData} + last.sizeOfRawData == endOfSectionData())
        return {ResourceLayout::rewriteLast, last.virtualAddress};
    if (onlyRelocationsFollowResources())
        return {ResourceLayout::rewriteBeforeRelocations, resources.rva};

    // Otherwise a new section is added and the old resources stay where they are, unused. That
    // needs a free header entry right after the table, ahead of the first section's data.
    const std::size_t slot = sectionHeaderOffset(sections_.size());
    const std::size_t headersEnd = optionalField(kSizeOfHeadersField);
    std::size_t firstData = headersEnd;
    for (const Section& s : sections_)
        if (s.sizeOfRawData != 0) firstData = std::min<std::size_t>(firstData, s.pointerToRawData);
    // Nonzero bytes in the slot may be data some tools keep after the table, so they are not
    // overwritten.
    if (slot + kSectionHeaderSize > firstData ||
        std::any_of(file_.begin() + static_cast<std::ptrdiff_t>(slot),
                    file_.begin() + static_cast<std::ptrdiff_t>(slot + kSectionHeaderSize),
                    [](unsigned char b) { return b != 0; }))
        throw InstallerError("the PE file's headers have no room for another section");
    // The new section takes the next aligned address: a last section at 0x4000 with 0x1234 bytes
    // mapped gives 0x6000 for alignment 0x1000.
    const std::uint64_t rva = alignUp(std::uint64_t{last.virtualAddress} + last.mappedSize(),
                                      optionalField(kSectionAlignmentField));
    return {ResourceLayout::append, checkedU32(rva, "address space")};
}

std::vector<unsigned char> PeImage::withResourceSection(const ResourcePlacement& placement,
                                                        const std::vector<unsigned char>& resources) const {
    // Wraps the plain bytes as a spliced buffer with nothing borrowed, so both forms share one
    // implementation.
    Spliced whole;
    whole.bytes = resources;
    return withResourceSection(placement, whole).flatten();
}

// The file's own bytes are copied (the stub is small); the resources' borrowed pieces stay
// borrowed, so the package is never copied.
Spliced PeImage::withResourceSection(const ResourcePlacement& placement, const Spliced& resources,
                                     bool leaveChecksum) const {
    const std::uint32_t fileAlignment = optionalField(kFileAlignmentField);
    const std::uint32_t sectionAlignment = optionalField(kSectionAlignmentField);
    const std::uint32_t dataSize = checkedU32(resources.size(), "resource section");
    const std::uint32_t rawSize = checkedU32(alignUp(dataSize, fileAlignment), "resource section");
    const bool appended = placement.layout == ResourceLayout::append;
    const bool relocationsMove = placement.layout == ResourceLayout::rewriteBeforeRelocations;

    const std::size_t oldEnd = endOfSectionData();
    std::vector<Section> sections = sections_;
    // Added before the reference below is taken, because push_back may move the elements. Its
    // sizes and file pointer are filled in further down.
    if (appended) sections.push_back(Section{".rsrc", 0, placement.rva, 0, 0, kInitializedDataReadable});
    Section& resourceSection = sections[sections.size() - (relocationsMove ? 2 : 1)];
    const std::size_t rawStart =
        appended ? static_cast<std::size_t>(alignUp(oldEnd, fileAlignment)) : resourceSection.pointerToRawData;
    std::uint64_t initializedData = optionalField(kSizeOfInitializedDataField);
    // The old raw size must be taken off before it is overwritten below. The minimum keeps a
    // header that understates the total from wrapping below zero.
    initializedData -= std::min<std::uint64_t>(initializedData, resourceSection.sizeOfRawData);
    initializedData += rawSize;
    resourceSection.virtualSize = dataSize;
    resourceSection.sizeOfRawData = rawSize;
    resourceSection.pointerToRawData = checkedU32(rawStart, "file size");

    // Physical offsets in `out` lag the file's by `borrowed`, the bytes spliced in so far;
    // everything that needs patching lies in the headers, before any of them.
    Spliced spliced;
    std::vector<unsigned char>& out = spliced.bytes;
    // When rewriting, the copy stops where the old resources start. When appending, it stops at
    // the end of the section data, and the resize fills the gap up to the aligned start with
    // zeros.
    out.insert(out.end(), file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(std::min(rawStart, oldEnd)));
    out.resize(rawStart, 0);
    spliced.append(resources);
    const std::size_t borrowed = static_cast<std::size_t>(resources.size() - resources.bytes.size());
    // Pads the section to its raw size, less the bytes not held in `out`. With start 0x400, raw
    // size 0x1400 and 0x1000 borrowed, `out` becomes 0x800 long while the file reaches 0x1800.
    out.resize(rawStart + rawSize - borrowed, 0);
    if (relocationsMove) {
        const Section& before = sections_.back();
        Section& relocations = sections.back();
        // The relocations take the first aligned address after the new resources, which may be
        // higher or lower than before. Their bytes come from the old file position, still recorded
        // in `sections_`.
        relocations.virtualAddress = checkedU32(
            alignUp(std::uint64_t{resourceSection.virtualAddress} + dataSize, sectionAlignment), "address space");
        relocations.pointerToRawData = checkedU32(out.size() + borrowed, "file size");
        const auto from = file_.begin() + static_cast<std::ptrdiff_t>(before.pointerToRawData);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(before.sizeOfRawData));
    }
    // The trailing data's new position in the file, borrowed bytes included; the symbol table
    // pointer is adjusted with it below.
    const std::size_t trailingStart = out.size() + borrowed;
    out.insert(out.end(), file_.begin() + static_cast<std::ptrdiff_t>(oldEnd), file_.end());
    checkedU32(spliced.size(), "file size");

    // Headers: section table, section count, sizes, resource and relocation directories,
    // symbol table, checksum.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        unsigned char* h = &out[sectionHeaderOffset(i)];
        // Only an added section needs its slot cleared and named. Existing headers keep their
        // names and the fields not written here.
        if (i == sections_.size()) {
            std::fill(h, h + kSectionHeaderSize, 0);
            std::copy(sections[i].name.begin(), sections[i].name.end(), h);
        }
        le::put32(h + 8, sections[i].virtualSize);
        le::put32(h + 12, sections[i].virtualAddress);
        le::put32(h + 16, sections[i].sizeOfRawData);
        le::put32(h + 20, sections[i].pointerToRawData);
        le::put32(h + 36, sections[i].characteristics);
    }
    le::put16(&out[peOffset_ + 4 + 2], static_cast<std::uint16_t>(sections.size()));
    const Section& last = sections.back();
    unsigned char* optional = &out[optionalOffset_];
    // The image size reaches to the aligned end of the last section, so it has to follow the final
    // layout.
    le::put32(optional + kSizeOfImageField,
              checkedU32(alignUp(std::uint64_t{last.virtualAddress} + last.mappedSize(), sectionAlignment),
                         "address space"));
    le::put32(optional + kSizeOfInitializedDataField, checkedU32(initializedData, "initialised data"));
    le::put32(optional + kDataDirectoriesField + 8 * kResourceDirectory, placement.rva);
    le::put32(optional + kDataDirectoriesField + 8 * kResourceDirectory + 4, dataSize);
    if (relocationsMove) {
        // The directory may begin some way into its section; that distance is kept at the new
        // address.
        const std::uint32_t offsetInSection =
            dataDirectory(kBaseRelocationDirectory).rva - sections_.back().virtualAddress;
        le::put32(optional + kDataDirectoriesField + 8 * kBaseRelocationDirectory,
                  checkedU32(std::uint64_t{last.virtualAddress} + offsetInSection, "address space"));
    }
    const std::uint32_t symbols = pointerToSymbolTable();
    // A symbol table in the trailing data moves with it: at 0x1040, with the old end at 0x1000 and
    // the new at 0x1800, it goes to 0x1840. A pointer of zero means there is none.
    if (symbols != 0 && symbols >= oldEnd)
        le::put32(&out[peOffset_ + 4 + 8], checkedU32(symbols - oldEnd + trailingStart, "file size"));
    // Cleared in either case, since the copied stub may hold an old checksum and the sum must see
    // zeros here.
    le::put32(optional + kCheckSumField, 0);
    if (leaveChecksum) return spliced;
    ChecksumStream checksum;
    spliced.forEachPiece([&](const unsigned char* data, std::size_t length) { checksum.add(data, length); });
    le::put32(&out[checksumOffset()], checksum.finish());
    return spliced;
}

}  // namespace pe
