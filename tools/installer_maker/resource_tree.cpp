// Reads the three-level resource directory of a PE image and lays a tree out again.
#include "resource_tree.h"

#include <limits>
#include <utility>

#include "installer_error.h"
#include "format/le_bytes.h"
#include "pe_image.h"

namespace rsrc {

namespace {

// Turns an image's resource directory into nested maps and back into section bytes. Reading
// descends through readDirectory, which takes one table from TreeReader and hands each target to
// the reader of the next level, until data copies a resource's bytes. Writing passes over the same
// tree twice: the TreeWriter constructor measures it and fixes where data entries, names and data
// begin, then write fills the buffer through cursors that only move forward. Offsets inside the
// directory count from its start, but a data entry holds an RVA, so the laid-out bytes fit only
// the sectionRva they were built for.
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kTableHeaderSize = 16;
constexpr std::size_t kTableEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
constexpr std::size_t kDataAlignment = 8;

[[noreturn]] void damaged(const std::string& why) { throw InstallerError("damaged resource directory: " + why); }

struct RawEntry {
    Key key;
    std::uint32_t target;  // high bit: a further table
};

// Keeps a reference to the image, which must outlive the reader. Offsets count from the root
// table.
class TreeReader {
public:
    TreeReader(const pe::PeImage& image, std::uint32_t rootRva) : image_(image), rootRva_(rootRva) {}

    const unsigned char* at(std::uint32_t offset, std::uint32_t length) const {
        // The sum is taken in 64 bits so that a large offset cannot wrap round to a low, valid
        // RVA: root 0xFFFFF000 plus 0x2000 is refused instead of reading at 0x1000.
        const std::uint64_t rva = std::uint64_t{rootRva_} + offset;
        const unsigned char* p =
            rva > std::numeric_limits<std::uint32_t>::max() ? nullptr : image_.at(static_cast<std::uint32_t>(rva), length);
        if (p == nullptr) damaged("it points outside the file");
        return p;
    }

    std::vector<RawEntry> table(std::uint32_t offset, Stamp& stamp) const {
        const unsigned char* h = at(offset, kTableHeaderSize);
        stamp.characteristics = le::u32(h);
        stamp.timeDateStamp = le::u32(h + 4);
        stamp.majorVersion = le::u16(h + 8);
        stamp.minorVersion = le::u16(h + 10);
        // Named and numbered entries are counted separately but stored in one run. Two 16-bit
        // counts give at most 131070 entries, so the byte length below fits 32 bits.
        const std::uint32_t count = std::uint32_t{le::u16(h + 12)} + le::u16(h + 14);
        const unsigned char* e = at(offset + kTableHeaderSize, static_cast<std::uint32_t>(count * kTableEntrySize));
        std::vector<RawEntry> entries;
        for (std::uint32_t i = 0; i < count; ++i, e += kTableEntrySize) {
            const std::uint32_t name = le::u32(e);
            // The high bit tells the two key kinds apart: with it set, the remaining 31 bits are
            // the offset of a counted string; without it, the value is the number itself.
            entries.push_back({(name & kHighBit) != 0 ? Key{string(name & ~kHighBit)} : Key{name}, le::u32(e + 4)});
        }
        return entries;
    }

    Data data(std::uint32_t offset) const {
        const unsigned char* entry = at(offset, kDataEntrySize);
        const std::uint32_t rva = le::u32(entry);
        const std::uint32_t size = le::u32(entry + 4);
        // A data entry gives an RVA of the image, not an offset from the root, so this read
        // bypasses the reader's own at().
        const unsigned char* bytes = image_.at(rva, size);
        if (bytes == nullptr) damaged("a resource's data lies outside the file");
        Data item;
        item.codePage = le::u32(entry + 8);
        item.bytes.assign(bytes, bytes + size);
        return item;
    }

private:
    std::u16string string(std::uint32_t offset) const {
        const std::uint16_t length = le::u16(at(offset, 2));
        // The length prefix counts UTF-16 units, not bytes, and no terminator follows the text.
        const unsigned char* units = at(offset + 2, 2u * length);
        std::u16string text;
        for (std::uint16_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(le::u16(units + 2 * i)));
        return text;
    }

    const pe::PeImage& image_;
    std::uint32_t rootRva_;
};

// Reads one table and, through readChild, all below it. Checking each target's high bit against
// wantTables fixes the depth at three levels, so a damaged table that points back to itself ends
// in an error, not in endless recursion.
template <class Child, class ReadChild>
Directory<Child> readDirectory(const TreeReader& reader, std::uint32_t offset, bool wantTables, ReadChild readChild) {
    Directory<Child> directory;
    for (RawEntry& entry : reader.table(offset, directory.stamp)) {
        if (((entry.target & kHighBit) != 0) != wantTables)
            damaged(wantTables ? "a resource lies above the language level" : "it is deeper than type, name and language");
        // A map holds a key once; a repeated key is refused here because one of its two resources
        // would otherwise vanish silently.
        if (!directory.entries.emplace(std::move(entry.key), readChild(entry.target & ~kHighBit)).second)
            damaged("the same entry appears twice in one table");
    }
    return directory;
}

// Serves for one layout: write must get the tree the constructor measured, unchanged, since it
// trusts those sizes and does not grow the buffer.
class TreeWriter {
public:
    TreeWriter(const Tree& tree, std::uint32_t sectionRva) : sectionRva_(sectionRva) {
        std::size_t tables = tableSize(tree.entries.size());
        std::size_t leaves = 0, strings = stringSize(tree), data = 0, borrowed = 0;
        for (const auto& type : tree.entries) {
            tables += tableSize(type.second.entries.size());
            strings += stringSize(type.second);
            for (const auto& name : type.second.entries) {
                tables += tableSize(name.second.entries.size());
                strings += stringSize(name.second);
                for (const auto& language : name.second.entries) {
                    ++leaves;
                    const Data& item = language.second;
                    // Borrowed data counts here with its padding, because it takes up RVAs in the
                    // section like any other data.
                    data += alignUp(item.size());
                    if (item.borrowed != nullptr) borrowed += item.borrowedSize;
                }
            }
        }
        // The regions follow each other: tables, data entries, names, data. One numbered type,
        // name and language take three tables of 24 bytes, so the data entry is at 72, names would
        // start at 88 and the data starts at 88. A type named AB adds 6 bytes of names, which
        // moves the data to 96.
        nextEntry_ = tables;
        nextString_ = tables + leaves * kDataEntrySize;
        nextData_ = alignUp(nextString_ + strings);
        const std::uint64_t total = std::uint64_t{nextData_} + data;
        if (total + sectionRva > std::numeric_limits<std::uint32_t>::max())
            throw InstallerError("the resources do not fit into a 32-bit image");
        // Only the borrowed bytes themselves are left out; their padding stays in the buffer. The
        // zero fill supplies all padding and the last field of each data entry, which writeData
        // does not set.
        out_.bytes.assign(static_cast<std::size_t>(total - borrowed), 0);
    }

    Spliced write(const Tree& tree) {
        // Breadth first: the root, every name table, then every language table.
        std::uint32_t nextTable = tableOffset(tableSize(tree.entries.size()));
        // Table offsets are settled before anything is written, because a parent table stores
        // those of its children. With two types of one name each, the root takes 32 bytes, the
        // name tables lie at 32 and 56 and the language tables at 80 and onwards.
        std::vector<std::uint32_t> nameTables, languageTables;
        for (const auto& type : tree.entries) {
            nameTables.push_back(nextTable);
            nextTable += tableOffset(tableSize(type.second.entries.size()));
        }
        for (const auto& type : tree.entries)
            for (const auto& name : type.second.entries) {
                languageTables.push_back(nextTable);
                nextTable += tableOffset(tableSize(name.second.entries.size()));
            }
        writeTable(0, tree, nameTables, true);
        auto languageTable = languageTables.begin();
        auto nameTable = nameTables.begin();
        for (const auto& type : tree.entries) {
            const NameDirectory& names = type.second;
            // languageTables is one flat list in type and name order. The next
            // names.entries.size() offsets belong to this type; the inner loop then advances
            // languageTable past them.
            const auto first = languageTable;
            writeTable(*nameTable++, names,
                       std::vector<std::uint32_t>(first, first + static_cast<std::ptrdiff_t>(names.entries.size())), true);
            for (const auto& name : names.entries) {
                std::vector<std::uint32_t> dataEntries;
                // The data entries come first, since the language table needs their offsets. They
                // are not tables, so their targets go in without the high bit.
                for (const auto& language : name.second.entries) dataEntries.push_back(writeData(language.second));
                writeTable(*languageTable++, name.second, dataEntries, false);
            }
        }
        // Moves the result out, which leaves the writer unusable for a second call.
        return std::move(out_);
    }

private:
    static std::size_t tableSize(std::size_t entries) { return kTableHeaderSize + kTableEntrySize * entries; }
    static std::uint32_t tableOffset(std::size_t value) { return static_cast<std::uint32_t>(value); }
    static std::size_t alignUp(std::size_t value) { return (value + kDataAlignment - 1) / kDataAlignment * kDataAlignment; }

    // Must count exactly what writeName stores: 2 bytes of length and 2 for each unit, again for
    // each use of the same name.
    template <class Child>
    static std::size_t stringSize(const Directory<Child>& directory) {
        std::size_t size = 0;
        for (const auto& entry : directory.entries)
            if (const auto* name = std::get_if<std::u16string>(&entry.first)) size += 2 + 2 * name->size();
        return size;
    }

    // Returns the name field of a table entry. A number is returned with its high bit cleared,
    // since that bit would make it read as a string offset; a text is stored at nextString_ and
    // its offset returned with the bit set.
    std::uint32_t writeName(const Key& key) {
        const auto* name = std::get_if<std::u16string>(&key);
        if (name == nullptr) return std::get<std::uint32_t>(key) & ~kHighBit;
        if (name->size() > std::numeric_limits<std::uint16_t>::max()) throw InstallerError("a resource name is too long");
        const std::uint32_t offset = static_cast<std::uint32_t>(nextString_);
        le::put16(&out_.bytes[nextString_], static_cast<std::uint16_t>(name->size()));
        for (std::size_t i = 0; i < name->size(); ++i) le::put16(&out_.bytes[nextString_ + 2 + 2 * i], (*name)[i]);
        nextString_ += 2 + 2 * name->size();
        return offset | kHighBit;
    }

    // nextData_ counts the section's bytes, borrowed ones included; out_.bytes lacks the
    // borrowed ones, which are spliced in at their place.
    std::uint32_t writeData(const Data& item) {
        const std::uint32_t offset = static_cast<std::uint32_t>(nextEntry_);
        le::put32(&out_.bytes[nextEntry_], static_cast<std::uint32_t>(sectionRva_ + nextData_));
        le::put32(&out_.bytes[nextEntry_ + 4], static_cast<std::uint32_t>(item.size()));
        le::put32(&out_.bytes[nextEntry_ + 8], item.codePage);
        nextEntry_ += kDataEntrySize;
        // Turns a section offset into a position in out_.bytes by subtracting what was borrowed so
        // far. After a borrowed item of 13 bytes, nextData_ has grown by 16 and borrowed_ by 13,
        // so the next item lies 3 padding bytes further on in the buffer.
        const std::size_t at = nextData_ - borrowed_;
        if (item.borrowed != nullptr) {
            // This position never decreases from one item to the next, which keeps the inserts in
            // the ascending order Spliced requires.
            out_.inserts.push_back({at, item.borrowed, item.borrowedSize});
            borrowed_ += item.borrowedSize;
        } else {
            std::copy(item.bytes.begin(), item.bytes.end(), out_.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
        nextData_ += alignUp(item.size());
        return offset;
    }

    // The targets must be in the order of the directory's map, one for each entry, as they are
    // matched by index.
    template <class Child>
    void writeTable(std::uint32_t offset, const Directory<Child>& directory, const std::vector<std::uint32_t>& targets,
                    bool targetsAreTables) {
        unsigned char* h = &out_.bytes[offset];
        le::put32(h, directory.stamp.characteristics);
        le::put32(h + 4, directory.stamp.timeDateStamp);
        le::put16(h + 8, directory.stamp.majorVersion);
        le::put16(h + 10, directory.stamp.minorVersion);
        std::uint16_t named = 0;
        // Index 0 is the text alternative of Key. The map sorts texts before numbers, so the named
        // entries come first, as the two counts in the header imply.
        for (const auto& entry : directory.entries) named = static_cast<std::uint16_t>(named + (entry.first.index() == 0));
        le::put16(h + 12, named);
        le::put16(h + 14, static_cast<std::uint16_t>(directory.entries.size() - named));
        std::size_t i = 0;
        for (const auto& entry : directory.entries) {
            const std::uint32_t name = writeName(entry.first);
            unsigned char* e = &out_.bytes[offset + kTableHeaderSize + kTableEntrySize * i];
            le::put32(e, name);
            le::put32(e + 4, targets[i] | (targetsAreTables ? kHighBit : 0));
            ++i;
        }
    }

    std::uint32_t sectionRva_;
    std::size_t nextEntry_ = 0;
    std::size_t nextString_ = 0;
    std::size_t nextData_ = 0;
    std::size_t borrowed_ = 0;
    Spliced out_;
};

}  // namespace

Tree readTree(const pe::PeImage& image) {
    const pe::DataDirectory root = image.dataDirectory(pe::kResourceDirectory);
    // An absent directory gives an empty tree, so resources can be added to an image that had
    // none.
    if (root.rva == 0 && root.size == 0) return {};
    const TreeReader reader(image, root.rva);
    // Each lambda reads one level further down: names under a type, languages under a name, then
    // the data entry, the one level where targets must not be tables.
    return readDirectory<NameDirectory>(reader, 0, true, [&](std::uint32_t names) {
        return readDirectory<LanguageDirectory>(reader, names, true, [&](std::uint32_t languages) {
            return readDirectory<Data>(reader, languages, false, [&](std::uint32_t data) { return reader.data(data); });
        });
    });
}

Spliced layOutSpliced(const Tree& tree, std::uint32_t sectionRva) { return TreeWriter(tree, sectionRva).write(tree); }

std::vector<unsigned char> layOut(const Tree& tree, std::uint32_t sectionRva) {
    return layOutSpliced(tree, sectionRva).flatten();
}

// Creates the type and name when they are missing.
void setOnly(Tree& tree, const Key& type, const Key& name, std::uint16_t language, std::vector<unsigned char> bytes) {
    LanguageDirectory& languages = tree.entries[type].entries[name];
    // The code page of the replaced version in this language is carried over; it has to be read
    // before the clear destroys that entry. A new language gets 0.
    std::uint32_t codePage = 0;
    if (const auto kept = languages.entries.find(Key{std::uint32_t{language}}); kept != languages.entries.end())
        codePage = kept->second.codePage;
    languages.entries.clear();
    Data& item = languages.entries[Key{std::uint32_t{language}}];
    item.codePage = codePage;
    item.bytes = std::move(bytes);
}

void setOnlyBorrowed(Tree& tree, const Key& type, const Key& name, std::uint16_t language, const unsigned char* bytes,
                     std::size_t size) {
    // Sets up a fresh entry with no bytes of its own, keeping the code page, and then points it at
    // the borrowed data.
    setOnly(tree, type, name, language, {});
    Data& item = tree.entries[type].entries[name].entries[Key{std::uint32_t{language}}];
    item.borrowed = bytes;
    item.borrowedSize = size;
}

// Looks up level by level without operator[], which would insert missing keys. The pointer holds
// until that entry is removed, as setOnly does for its name.
const Data* find(const Tree& tree, const Key& type, const Key& name, std::uint16_t language) {
    const auto names = tree.entries.find(type);
    if (names == tree.entries.end()) return nullptr;
    const auto languages = names->second.entries.find(name);
    if (languages == names->second.entries.end()) return nullptr;
    const auto item = languages->second.entries.find(Key{std::uint32_t{language}});
    return item == languages->second.entries.end() ? nullptr : &item->second;
}

}  // namespace rsrc
