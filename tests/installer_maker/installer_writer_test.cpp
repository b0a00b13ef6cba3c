// Writing an installer: the package of any size follows the image with its place and CRC-32
// in a resource, the picture and the credit line land in the resources, everything else
// stays, and the result is a consistent PE file.
#include "installer_writer.h"

#include <gtest/gtest.h>

#include <optional>

#include "format/le_bytes.h"
#include "format/package_place.h"
#include "pe_checksum.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "string_block.h"
#include "test_stubs.h"

namespace {

using rsrc::Key;

// The resource type under which the package's place is stored. It is a name, not a number, and so
// needs a string key, unlike the two standard types below.
const Key kData{std::u16string(u"DATA")};
const Key kBitmap{rsrc::kTypeBitmap};
const Key kString{rsrc::kTypeString};
constexpr std::uint16_t kEnglish = 1033;

// Rounds up to a multiple of `alignment`, which must not be 0: 1000 with 512 gives 1511 / 512 = 2,
// so 1024, and 1024 stays as it is. The value has 64 bits so that an address plus a size cannot
// wrap before the rounding; callers widen the first term for the same reason.
std::uint32_t alignUp(std::uint64_t value, std::uint32_t alignment) {
    return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

// Compares a section's name, sizes and raw bytes but not its address or file position, because a
// section that moves is checked with this too. The raw size is asserted first since it bounds the
// comparison of the bytes; a failure there leaves this helper, not the calling test.
void expectSameContent(const pe::PeImage& stub, const pe::Section& before, const pe::PeImage& out,
                       const pe::Section& after) {
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.virtualSize, before.virtualSize);
    ASSERT_EQ(after.sizeOfRawData, before.sizeOfRawData);
    EXPECT_TRUE(std::equal(out.bytes().begin() + after.pointerToRawData,
                           out.bytes().begin() + after.pointerToRawData + after.sizeOfRawData,
                           stub.bytes().begin() + before.pointerToRawData))
        << "section " << before.name << " changed";
}

// The installer up to its package, and the package its place names.
struct Carried {
    pe::PeImage image;
    Bytes package;
};

// carriedPackage has to run first: it also gives the length of the image, which is where the file
// is then cut. The image can so be parsed and measured without the package behind it.
Carried split(const Bytes& installer) {
    std::size_t imageSize = installer.size();
    Bytes package = carriedPackage(installer, &imageSize);
    return {pe::PeImage(Bytes(installer.begin(), installer.begin() + static_cast<std::ptrdiff_t>(imageSize))),
            std::move(package)};
}

void expectImageConsistent(const pe::PeImage& stub, const pe::PeImage& out);

// What the loader and the tools rely on, checked against the stub it came from; the PE
// checksum covers the package too.
Carried expectConsistent(const pe::PeImage& stub, const Bytes& installer) {
    Carried carried = split(installer);
    expectImageConsistent(stub, carried.image);
    // The complete file is parsed again for the checksum, as the image alone would give another
    // sum. The field's own position is passed along because its four bytes count as zero in the
    // sum.
    const pe::PeImage whole(installer);
    EXPECT_EQ(whole.optionalField(pe::kCheckSumField),
              pe::imageChecksum(installer.data(), installer.size(), whole.checksumOffset()));
    return carried;
}

void expectImageConsistent(const pe::PeImage& stub, const pe::PeImage& out) {
    const std::uint32_t fileAlignment = out.optionalField(pe::kFileAlignmentField);
    const std::uint32_t sectionAlignment = out.optionalField(pe::kSectionAlignmentField);
    // The stub is asked for its plan, and the output is held against it. There are three cases: a
    // new section at the end, the last section rewritten, or the last but one rewritten with the
    // relocations moved behind it.
    const pe::ResourceLayout layout = stub.planResourceSection().layout;
    const bool appended = layout == pe::ResourceLayout::append;
    const bool relocationsMove = layout == pe::ResourceLayout::rewriteBeforeRelocations;
    // The number of leading sections that must not change. For a stub of five sections it is 5
    // when appending, 3 when the relocations move and 4 otherwise; the output then has 6, 5 and 5
    // sections.
    const std::size_t kept = stub.sections().size() - (appended ? 0 : relocationsMove ? 2 : 1);
    ASSERT_EQ(out.sections().size(), stub.sections().size() + (appended ? 1 : 0));

    for (std::size_t i = 0; i < kept; ++i) {
        EXPECT_EQ(out.sections()[i].virtualAddress, stub.sections()[i].virtualAddress);
        expectSameContent(stub, stub.sections()[i], out, out.sections()[i]);
    }
    // In all three layouts the resources come right after the unchanged sections, so `kept` is
    // also their index. The section before them must exist, since it gives the lower bound for
    // address and file position.
    const pe::Section& resources = out.sections()[kept];
    const pe::Section& previous = out.sections()[kept - 1];
    EXPECT_EQ(resources.virtualAddress % sectionAlignment, 0u);
    EXPECT_GE(resources.virtualAddress, previous.virtualAddress + previous.mappedSize());
    EXPECT_EQ(resources.pointerToRawData % fileAlignment, 0u);
    // The virtual size is the exact length of the resources, and the raw size is that length
    // filled up to the file alignment. The directory entry below must give the exact length, not
    // the padded one.
    EXPECT_EQ(resources.sizeOfRawData, alignUp(resources.virtualSize, fileAlignment));
    EXPECT_GE(resources.pointerToRawData, previous.pointerToRawData + previous.sizeOfRawData);
    EXPECT_EQ(out.dataDirectory(pe::kResourceDirectory).rva, resources.virtualAddress);
    EXPECT_EQ(out.dataDirectory(pe::kResourceDirectory).size, resources.virtualSize);

    // Relocations moved behind the rebuilt resources, unchanged, their directory with them.
    if (relocationsMove) {
        const pe::Section& before = stub.sections().back();
        const pe::Section& relocations = out.sections().back();
        expectSameContent(stub, before, out, relocations);
        // The relocations take the next free aligned address. Resources at 0x5000 with size 0x1234
        // end at 0x6234, so with an alignment of 0x1000 the relocations begin at 0x7000. In the
        // file they follow without a gap.
        EXPECT_EQ(relocations.virtualAddress,
                  alignUp(std::uint64_t{resources.virtualAddress} + resources.virtualSize, sectionAlignment));
        EXPECT_EQ(relocations.pointerToRawData, resources.pointerToRawData + resources.sizeOfRawData);
        const pe::DataDirectory was = stub.dataDirectory(pe::kBaseRelocationDirectory);
        const pe::DataDirectory is = out.dataDirectory(pe::kBaseRelocationDirectory);
        // The directory must move by as much as its section, so its distance from the start of the
        // section is compared and not the address itself.
        EXPECT_EQ(is.rva - relocations.virtualAddress, was.rva - before.virtualAddress);
        ASSERT_EQ(is.size, was.size);
        // A null pointer means that the image has no such range; without this stop the comparison
        // below would read through it.
        ASSERT_NE(out.at(is.rva, is.size), nullptr);
        EXPECT_TRUE(std::equal(out.at(is.rva, is.size), out.at(is.rva, is.size) + is.size, stub.at(was.rva, was.size)));
    }

    const pe::Section& last = out.sections().back();
    EXPECT_EQ(out.optionalField(pe::kSizeOfImageField),
              alignUp(std::uint64_t{last.virtualAddress} + last.mappedSize(), sectionAlignment));
    // When the section is appended, nothing is replaced and `kept` lies one past the stub's last
    // section, so the stub may be indexed in the other two layouts alone.
    const std::uint32_t replaced = appended ? 0 : stub.sections()[kept].sizeOfRawData;
    // The header's total loses the old raw size and gains the new one: 0x3000 with 0x800 exchanged
    // for 0x1200 becomes 0x3A00.
    EXPECT_EQ(out.optionalField(pe::kSizeOfInitializedDataField),
              stub.optionalField(pe::kSizeOfInitializedDataField) - replaced + resources.sizeOfRawData);

    // The COFF symbol and string tables of an unstripped stub follow the last section.
    const std::size_t end = std::size_t{last.pointerToRawData} + last.sizeOfRawData;
    if (stub.pointerToSymbolTable() != 0) {
        EXPECT_EQ(out.pointerToSymbolTable(), end);
        // Both ranges run to the end of their images, so the lengths are compared as well and a
        // lost or added tail would show.
        EXPECT_TRUE(std::equal(out.bytes().begin() + out.pointerToSymbolTable(), out.bytes().end(),
                               stub.bytes().begin() + stub.pointerToSymbolTable(), stub.bytes().end()));
    } else {
        // Without symbols the image stops at the end of its last section, and the package comes
        // directly after that.
        EXPECT_EQ(out.bytes().size(), end);
    }
}

// The tree without `type`, to compare what must not have changed; the manifest and the
// version information, which every installer gets anew, are left out too.
rsrc::Tree without(rsrc::Tree tree, const Key& type) {
    // The tree is passed by value, so the caller's tree stays whole. Erasing a type that is not
    // there does nothing, and calls can be nested to leave out more than one type.
    tree.entries.erase(type);
    tree.entries.erase(Key{rsrc::kTypeManifest});
    tree.entries.erase(Key{rsrc::kTypeVersion});
    return tree;
}

// Runs its tests once for each stub name. The stub is loaded again for every write, so no test can
// disturb the bytes another one uses.
class WrittenInstaller : public EachStub {
protected:
    Bytes write(InstallerContent content) const {
        const Bytes stub = loadStub(GetParam());
        return writeInstaller(stub.data(), stub.size(), std::move(content));
    }
};

TEST_P(WrittenInstaller, CarriesThePackageOfAnySizeAndKeepsTheRest) {
    const pe::PeImage stub(loadStub(GetParam()));
    const rsrc::Tree before = rsrc::readTree(stub);
    // A package without content and one of 6 MiB. Both must leave the other resources equal, since
    // the package lies behind the image and the resources hold just its place.
    for (std::size_t contentSize : {std::size_t{0}, std::size_t{6} << 20}) {
        const Bytes package = makePackage(contentSize);
        const Carried out = expectConsistent(stub, write({package, {}, {}}));
        EXPECT_TRUE(out.package == package) << contentSize;
        const rsrc::Tree after = rsrc::readTree(out.image);
        EXPECT_TRUE(without(after, kData) == without(before, kData));
        // Only the place: the stub's own package (DATA 3, in any language) goes.
        ASSERT_EQ(after.entries.at(kData).entries.size(), 1u);
        EXPECT_EQ(after.entries.at(kData).entries.at(Key{4u}).entries.size(), 1u);
    }
}

TEST_P(WrittenInstaller, CarriesTheBackground) {
    const pe::PeImage stub(loadStub(GetParam()));
    // Six letters that are no picture: writeInstaller stores the background as it is given.
    // Checking its format belongs to the command, which refuses a wrong BMP.
    const Bytes bitmap = {'p', 'i', 'x', 'e', 'l', 's'};
    const Carried out = expectConsistent(stub, write({makePackage(5), bitmap, {}}));
    const rsrc::Tree after = rsrc::readTree(out.image);
    // The pointer is asserted before the next line reads through it. The last comparison leaves
    // out both changed types, so a stub with a bitmap of its own passes too.
    ASSERT_NE(rsrc::find(after, kBitmap, Key{2u}, kEnglish), nullptr);
    EXPECT_EQ(rsrc::find(after, kBitmap, Key{2u}, kEnglish)->bytes, bitmap);
    EXPECT_TRUE(without(without(after, kData), kBitmap) == without(without(rsrc::readTree(stub), kData), kBitmap));
}

TEST_P(WrittenInstaller, CarriesTheCreditAndKeepsTheOtherStrings) {
    const pe::PeImage stub(loadStub(GetParam()));
    const rsrc::Tree before = rsrc::readTree(stub);
    const Carried out = expectConsistent(stub, write({makePackage(5), {}, std::u16string(u"www.пример.рф")}));
    const rsrc::Tree after = rsrc::readTree(out.image);

    // Windows keeps strings in blocks of 16, and block 1 holds the ids 0 to 15. The credit has id
    // 1 and shares its block with the string of id 2, so the block must be decoded and changed,
    // not replaced.
    rsrc::StringBlock expected = rsrc::decodeStringBlock(rsrc::find(before, kString, Key{1u}, kEnglish)->bytes);
    EXPECT_EQ(expected[2], u"kept string");
    expected[1] = u"www.пример.рф";
    EXPECT_EQ(rsrc::decodeStringBlock(rsrc::find(after, kString, Key{1u}, kEnglish)->bytes), expected);
    // Block 2, with the ids from 16 on, is not touched by the credit and must keep its exact
    // bytes.
    EXPECT_EQ(rsrc::find(after, kString, Key{2u}, kEnglish)->bytes, rsrc::find(before, kString, Key{2u}, kEnglish)->bytes);
    EXPECT_TRUE(without(without(after, kData), kString) == without(without(before, kData), kString));
}

// An installer given as the stub leaves its old package behind: the new one follows the
// image at once, and the file is no longer than with the stub itself.
TEST_P(WrittenInstaller, CanBeRewrittenAgainInPlace) {
    const Bytes first = write({makePackage(3000), {}, std::u16string(u"first")});
    const Carried firstCarried = split(first);
    // 1 MiB and 10 bytes, one longer and one shorter than the 3000 of the first package, so a
    // leftover of the old package would show either way.
    for (const std::size_t contentSize : {std::size_t{1} << 20, std::size_t{10}}) {
        const Bytes package = makePackage(contentSize);
        const Bytes again = writeInstaller(first.data(), first.size(), {package, {}, {}});
        // The first installer's image takes the part of the stub here. Its resources must now be
        // rewritten where they are, even for a stub that got a new section the first time;
        // otherwise each pass would add a section.
        const Carried second = expectConsistent(firstCarried.image, again);
        EXPECT_EQ(second.image.sections().size(), firstCarried.image.sections().size());
        EXPECT_TRUE(second.package == package);
        // The comparison uses the credit "first" because the second pass gives none, and the one
        // already in the strings stays. Both files therefore hold the same resources.
        EXPECT_EQ(again.size(), write({package, {}, std::u16string(u"first")}).size());
        EXPECT_EQ(rsrc::decodeStringBlock(rsrc::find(rsrc::readTree(second.image), kString, Key{1u}, kEnglish)->bytes)[1],
                  u"first");
    }
}

// A package given by reference is spliced into the output, not copied: memory does not
// grow with the package, and the bytes are those of an installer made from a copy.
TEST_P(WrittenInstaller, SplicesABorrowedPackageInWithoutCopyingIt) {
    const Bytes stub = loadStub(GetParam());
    const Bytes package = makePackage(std::size_t{3} << 20);
    InstallerContent borrowed;
    // The content, and later the composed output, refer to these bytes without owning them, so
    // `package` has to outlive both.
    borrowed.packageBorrowed = package.data();
    borrowed.packageBorrowedSize = package.size();
    const Spliced out = composeInstaller(stub.data(), stub.size(), borrowed);
    ASSERT_EQ(out.inserts.size(), 1u);
    EXPECT_EQ(out.inserts[0].data, package.data());
    EXPECT_EQ(out.inserts[0].size, package.size());
    // The insert goes behind the last of the output's own bytes. Those may exceed the stub by less
    // than 64 KiB, far too little for the 3 MiB package to be hidden among them.
    EXPECT_EQ(out.inserts[0].at, out.bytes.size());
    EXPECT_LT(out.bytes.size(), stub.size() + 65536);
    EXPECT_TRUE(out.flatten() == write({package, {}, {}}));
}

// The CRC-32 a caller summed is the one the place gives.
TEST_P(WrittenInstaller, TakesTheCallersPackageCrc) {
    InstallerContent content{makePackage(100), {}, {}};
    // An arbitrary number instead of the package's real sum; finding it in the place shows that it
    // was taken over and not worked out again.
    content.packageCrc = 0x12345678u;
    const Bytes installer = write(content);
    package::Place place{};
    const rsrc::Tree tree = rsrc::readTree(pe::PeImage(installer));
    const rsrc::Data* data = rsrc::find(tree, kData, Key{4u}, kEnglish);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(package::decodePlace(data->bytes.data(), data->bytes.size(), place));
    EXPECT_EQ(place.crc, 0x12345678u);
}

// Without this line the parameterised tests above would have no stub to run with.
INSTANTIATE_TEST_SUITE_P(Stubs, WrittenInstaller, ::testing::ValuesIn(stubNames()));

TEST(ChecksumStream, EqualsTheChecksumOfTheWholeFileHoweverItIsSplit) {
    // The length is odd, so the last 16-bit word has one byte. The pattern fills the bytes
    // unevenly: position 3 gives 3 * 97 + 13 = 304, cut to 48.
    Bytes file(1001);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i * 97 + 13);
    const std::size_t field = 64;
    const std::uint32_t whole = pe::imageChecksum(file.data(), file.size(), field);
    // imageChecksum counts the four bytes of the field as zero, but the stream is not told where
    // the field lies. They have to be cleared here, after the whole sum was taken with them
    // filled.
    std::fill(file.begin() + field, file.begin() + field + 4, 0);
    // The sum is made of 16-bit words, so pieces of odd length end in the middle of one and the
    // stream must join that byte with the next piece. With 500 the pieces are 500, 500 and 1.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{500},
                                    std::size_t{1001}}) {
        pe::ChecksumStream stream;
        for (std::size_t at = 0; at < file.size(); at += piece)
            stream.add(file.data() + at, std::min(piece, file.size() - at));
        EXPECT_EQ(stream.finish(), whole) << piece;
    }
}

// One exchange of the resource section for another size. The background is optional to fit
// InstallerContent, but each case has to set it, as the test reads it without asking.
struct ResourceChange {
    const char* what;
    std::size_t packageContent;
    std::optional<Bytes> background;
};

// With only relocations after the resources, the stub's old resources (in the real stub
// mostly the old picture) do not stay behind: the installer is the stub with its resource
// section exchanged, whether the new one is larger or smaller.
TEST(InstallerFromStubWithRelocationsAfterResources, KeepsNoOldResourceSection) {
    if (!stubsBuilt()) GTEST_SKIP() << "test stubs not built";
    const Bytes stubBytes = loadStub("relocs_after");
    const pe::PeImage stub(stubBytes);
    // The relocations are last in this stub, so the resources are the last but one. The reference
    // points into `stub`, which must stay alive while it is used.
    const pe::Section& oldResources = stub.sections()[stub.sections().size() - 2];
    // The background sets the size of the new section: 300000 bytes in one case, 3 in the other.
    // The package's size has no part in it, as the package lies outside the sections.
    const ResourceChange changes[] = {
        {"larger", std::size_t{6} << 20, Bytes(300000, 0x42)},
        {"smaller", 0, Bytes{'p', 'i', 'x'}},
    };
    for (const ResourceChange& change : changes) {
        const Bytes package = makePackage(change.packageContent);
        const Carried carried =
            expectConsistent(stub, writeInstaller(stubBytes.data(), stubBytes.size(), {package, change.background, {}}));
        const pe::PeImage& out = carried.image;
        ASSERT_EQ(out.sections().size(), stub.sections().size()) << change.what;
        for (std::size_t i = 0; i < out.sections().size(); ++i)
            EXPECT_EQ(out.sections()[i].name, stub.sections()[i].name) << change.what;
        const pe::Section& newResources = out.sections()[out.sections().size() - 2];
        // The old section's raw size goes out and the new one's comes in; any remainder of the old
        // resources would make the image longer than this.
        EXPECT_EQ(out.bytes().size(), stubBytes.size() - oldResources.sizeOfRawData + newResources.sizeOfRawData)
            << change.what;
        // Makes sure that the case really changes the size; with equal sizes the check before it
        // would say little.
        EXPECT_NE(newResources.sizeOfRawData, oldResources.sizeOfRawData) << change.what;

        EXPECT_TRUE(carried.package == package) << change.what;
        const rsrc::Tree tree = rsrc::readTree(out);
        ASSERT_NE(rsrc::find(tree, kBitmap, Key{2u}, kEnglish), nullptr);
        EXPECT_TRUE(rsrc::find(tree, kBitmap, Key{2u}, kEnglish)->bytes == *change.background) << change.what;
    }
}

TEST(WrittenInstallerWithoutStrings, GetsABlockHoldingOnlyTheCredit) {
    if (!stubsBuilt()) GTEST_SKIP() << "test stubs not built";
    const pe::PeImage stub(loadStub("in_place"));
    // A stub without any string block is made by taking the strings out of a real one. The
    // manifest and the version information go as well, which does no harm, as the writer adds them
    // anew.
    const rsrc::Tree noStrings = without(rsrc::readTree(stub), kString);
    const pe::ResourcePlacement placement = stub.planResourceSection();
    // Resource entries hold addresses counted from the start of the image, so the tree must be
    // laid out for the very address at which the section is then placed. One placement serves both
    // steps.
    const Bytes bare = stub.withResourceSection(placement, rsrc::layOut(noStrings, placement.rva));

    const Carried out = split(writeInstaller(bare.data(), bare.size(), {makePackage(1), {}, std::u16string(u"credit")}));
    // A new block has 16 empty strings; with slot 1 filled it is what the writer must create when
    // there is no block to change.
    rsrc::StringBlock expected;
    expected[1] = u"credit";
    const rsrc::Tree tree = rsrc::readTree(out.image);
    const rsrc::Data* block = rsrc::find(tree, kString, Key{1u}, kEnglish);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(rsrc::decodeStringBlock(block->bytes), expected);
}

}  // namespace
