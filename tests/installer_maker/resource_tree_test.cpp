// The resource tree: read from cross-built stubs, laid out again and read back equal;
// the loader's entry order; damaged directories refused.
#include "resource_tree.h"

#include <gtest/gtest.h>

#include "installer_error.h"
#include "format/le_bytes.h"
#include "pe_image.h"
#include "test_stubs.h"

namespace {

using rsrc::Key;

// Checks the resource tree in both directions: readTree turns a PE image into nested type, name
// and language entries, and layOut turns such a tree back into section bytes for a given address.
// The stub tests go through a full round trip, while the layout tests build small trees by hand
// and inspect the bytes at known offsets. The reader tests put a laid-out tree into a real stub,
// overwrite one field and expect a particular refusal. Hand-built trees are small enough for each
// table's offset to be worked out beforehand.
const Key kData{std::u16string(u"DATA")};
constexpr std::uint16_t kEnglish = 1033;
constexpr std::uint16_t kRussian = 1049;

Key id(std::uint32_t value) { return Key{value}; }

TEST_P(EachStub, TreeHoldsWhatTheResourceScriptDeclares) {
    const pe::PeImage image(loadStub(GetParam()));
    const rsrc::Tree tree = rsrc::readTree(image);
    const std::string dir = TEST_STUB_DIR;
    const Bytes picture = readFile(dir + "/picture.bmp");

    ASSERT_NE(rsrc::find(tree, kData, id(3), kEnglish), nullptr);
    EXPECT_EQ(rsrc::find(tree, kData, id(3), kEnglish)->bytes, readFile(dir + "/package.bin"));
    // The same type and name exist in a second language, so the reader must keep both rather than
    // let one replace the other.
    ASSERT_NE(rsrc::find(tree, kData, id(3), kRussian), nullptr);
    ASSERT_NE(rsrc::find(tree, id(rsrc::kTypeBitmap), id(2), kEnglish), nullptr);
    // A bitmap resource omits the 14-byte file header that a .bmp file starts with.
    EXPECT_EQ(rsrc::find(tree, id(rsrc::kTypeBitmap), id(2), kEnglish)->bytes, Bytes(picture.begin() + 14, picture.end()));
    EXPECT_NE(rsrc::find(tree, id(14), Key{std::u16string(u"IDI_APPLICATION")}, kEnglish), nullptr);
    // Type 3 holds the single icon images, one for each of the two depths in the icon file; the
    // group entry above ties them together.
    EXPECT_NE(rsrc::find(tree, id(3), id(1), kEnglish), nullptr);
    EXPECT_NE(rsrc::find(tree, id(3), id(2), kEnglish), nullptr);
    EXPECT_NE(rsrc::find(tree, id(24), id(1), kEnglish), nullptr);
    EXPECT_NE(rsrc::find(tree, id(16), id(1), kEnglish), nullptr);
    // Strings are stored in blocks of 16, with block number id / 16 + 1: block 1 holds ids 0 to 15
    // and block 2 holds 16 to 31.
    EXPECT_NE(rsrc::find(tree, id(rsrc::kTypeString), id(1), kEnglish), nullptr);
    EXPECT_NE(rsrc::find(tree, id(rsrc::kTypeString), id(2), kEnglish), nullptr);
    EXPECT_NE(rsrc::find(tree, Key{std::u16string(u"CUSTOM")}, Key{std::u16string(u"THING")}, kEnglish), nullptr);
    EXPECT_NE(rsrc::find(tree, id(10), id(7), kRussian), nullptr);
}

TEST_P(EachStub, TreeReadsBackEqualAfterLayingOut) {
    const pe::PeImage image(loadStub(GetParam()));
    const rsrc::Tree tree = rsrc::readTree(image);
    const pe::ResourcePlacement placement = image.planResourceSection();
    // Data entries hold image addresses, not section offsets, so the tree must be laid out for the
    // same address at which the section is placed.
    const pe::PeImage rewritten(image.withResourceSection(placement, rsrc::layOut(tree, placement.rva)));
    EXPECT_TRUE(rsrc::readTree(rewritten) == tree);
    // And once more from the rewritten file, whose resources are rewritten where they now are.
    const pe::ResourcePlacement again = rewritten.planResourceSection();
    // After the first pass the resources are last or directly before the relocations, so a second
    // pass must not add yet another section.
    EXPECT_NE(again.layout, pe::ResourceLayout::append);
    EXPECT_EQ(again.rva, placement.rva);
    EXPECT_TRUE(rsrc::readTree(pe::PeImage(rewritten.withResourceSection(again, rsrc::layOut(tree, again.rva)))) == tree);
}

INSTANTIATE_TEST_SUITE_P(Stubs, EachStub, ::testing::ValuesIn(stubNames()));

// The high bit of an entry's first field marks a name, and the remaining bits are its offset in
// the section: 0x80000058 means offset 0x58. A 16-bit count of code units stands there, followed
// by the units without a terminator.
std::u16string nameAt(const Bytes& section, std::uint32_t field) {
    const unsigned char* p = &section[field & 0x7FFFFFFF];
    std::u16string text;
    for (std::uint16_t i = 0; i < le::u16(p); ++i) text.push_back(static_cast<char16_t>(le::u16(p + 2 + 2 * i)));
    return text;
}

TEST(ResourceLayout, NamesComeFirstInCodeUnitOrderThenNumbersAscending) {
    // The loader finds entries by binary search in exactly this order.
    rsrc::Tree tree;
    // The types are added out of order, and "A" is a prefix of "AB", so the test also shows that
    // the shorter name sorts first.
    for (const Key& type : {Key{std::u16string(u"B")}, id(5), Key{std::u16string(u"AB")}, id(1), Key{std::u16string(u"A")}})
        tree.entries[type].entries[id(1)].entries[id(kEnglish)].bytes = {1, 2, 3};
    const Bytes section = rsrc::layOut(tree, 0x5000);
    // A table starts with a 16-byte header whose two counts are at 12 and 14. Entries of 8 bytes
    // follow, so the three names are at 16, 24 and 32 and the numbers at 40 and 48.
    EXPECT_EQ(le::u16(&section[12]), 3);  // named entries
    EXPECT_EQ(le::u16(&section[14]), 2);  // numbered entries
    EXPECT_EQ(nameAt(section, le::u32(&section[16])), u"A");
    EXPECT_EQ(nameAt(section, le::u32(&section[24])), u"AB");
    EXPECT_EQ(nameAt(section, le::u32(&section[32])), u"B");
    EXPECT_EQ(le::u32(&section[40]), 1u);
    EXPECT_EQ(le::u32(&section[48]), 5u);
}

TEST(ResourceLayout, DataEntriesHoldAlignedAddressesInsideTheSection) {
    rsrc::Tree tree;
    tree.entries[id(10)].entries[id(1)].entries[id(kEnglish)].bytes = {1, 2, 3};
    tree.entries[id(10)].entries[id(2)].entries[id(kEnglish)].bytes = {4, 5, 6, 7, 8};
    const std::uint32_t base = 0x7000;
    const Bytes section = rsrc::layOut(tree, base);
    // root 24, name table 32, two language tables of 24, then the two data entries
    for (std::size_t entry : {104u, 120u}) {
        const std::uint32_t rva = le::u32(&section[entry]);
        EXPECT_EQ(rva % 8, 0u);
        // This has to hold before the next line, where an address below base would wrap around in
        // the unsigned subtraction.
        ASSERT_GE(rva, base);
        ASSERT_LE(rva - base + le::u32(&section[entry + 4]), section.size());
    }
    // The fifth byte of the second resource is 8, which shows that its entry leads to its own data
    // and not to that of the first.
    EXPECT_EQ(section[le::u32(&section[120]) - base + 4], 8);
}

// One type, one name, one language: root at 0, name table at 24, language table at 48,
// data entry at 72, data at 88.
struct Damage {
    const char* what;
    // Counted from the start of the resource section, not of the file.
    std::size_t offset;
    std::uint32_t value;
    const char* message;
};

TEST(ResourceTreeReader, RefusesDamagedDirectories) {
    if (!stubsBuilt()) GTEST_SKIP() << "test stubs not built";
    // The resources of this stub are its last section and are rewritten there, so back() below
    // finds them.
    const pe::PeImage carrier(loadStub("in_place"));
    rsrc::Tree tree;
    tree.entries[id(10)].entries[id(1)].entries[id(kEnglish)].bytes = {'a', 'b', 'c'};
    const pe::ResourcePlacement placement = carrier.planResourceSection();
    const Bytes good = carrier.withResourceSection(placement, rsrc::layOut(tree, placement.rva));
    const std::size_t section = pe::PeImage(good).sections().back().pointerToRawData;

    // Offset 20 is the root entry's target, where a set high bit means a further table. Writing 24
    // clears the bit, so the name table is taken for data at the type level. 0x0001FFFF sets the
    // named count to 65535 and the numbered count to 1. Offset 68 is the language entry's target,
    // and 0x80000030 points it back to its own table at 48, a loop that the depth limit ends.
    const Damage cases[] = {
        {"table beyond the section", 20, 0x80FFFFF0, "damaged resource directory: it points outside the file"},
        {"entry count too large", 12, 0x0001FFFF, "damaged resource directory: it points outside the file"},
        {"name beyond the section", 40, 0x80FFFFF0, "damaged resource directory: it points outside the file"},
        {"data beyond the image", 72, 0x7FFFFFF0, "damaged resource directory: a resource's data lies outside the file"},
        {"data in the type level", 20, 24, "damaged resource directory: a resource lies above the language level"},
        {"fourth level", 68, 0x80000030, "damaged resource directory: it is deeper than type, name and language"},
    };
    for (const Damage& c : cases) {
        Bytes file = good;
        le::put32(&file[section + c.offset], c.value);
        try {
            rsrc::readTree(pe::PeImage(file));
            ADD_FAILURE() << c.what << " accepted";
        } catch (const InstallerError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

TEST(ResourceTreeReader, RefusesTheSameEntryTwice) {
    if (!stubsBuilt()) GTEST_SKIP() << "test stubs not built";
    const pe::PeImage carrier(loadStub("in_place"));
    rsrc::Tree tree;
    tree.entries[id(10)].entries[id(1)].entries[id(kEnglish)].bytes = {'a'};
    tree.entries[id(11)].entries[id(1)].entries[id(kEnglish)].bytes = {'b'};
    const pe::ResourcePlacement placement = carrier.planResourceSection();
    Bytes file = carrier.withResourceSection(placement, rsrc::layOut(tree, placement.rva));
    const std::size_t section = pe::PeImage(file).sections().back().pointerToRawData;
    // The root's entries start at 16 and take 8 bytes each, so 24 is the id of the second type.
    // Changing 11 to 10 makes it equal to the first.
    le::put32(&file[section + 24], 10);  // the second type's id
    EXPECT_THROW(
        {
            try {
                rsrc::readTree(pe::PeImage(file));
            } catch (const InstallerError& e) {
                EXPECT_STREQ(e.what(), "damaged resource directory: the same entry appears twice in one table");
                // Thrown again so that EXPECT_THROW sees the type after the text has been
                // compared.
                throw;
            }
        },
        InstallerError);
}

}  // namespace
