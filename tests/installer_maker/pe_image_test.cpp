// The PE reader: the checksum agrees with the linker's, the resource section's placement
// follows the section layout, and stubs that cannot be used are refused with the reason.
#include "pe_image.h"

#include <gtest/gtest.h>

#include <functional>

#include "installer_error.h"
#include "installer_writer.h"
#include "format/le_bytes.h"
#include "pe_checksum.h"
#include "resource_tree.h"
#include "test_stubs.h"

namespace {

// Runs the PE reader over each built stub, then over copies of a stub changed byte by byte in
// memory. The parameterised tests compare what the reader computes with what the stub's own
// headers say. The later tests use small offset helpers to find a header field, damage it in a
// fresh copy, and check either the refusal text or the chosen resource placement. The cases that
// should still work go on through writeInstaller and carriedPackage, so a plan is also proved by a
// finished installer.
class StubLayout : public EachStub {};

TEST_P(StubLayout, ChecksumAgreesWithTheLinkers) {
    const pe::PeImage image(loadStub(GetParam()));
    const std::uint32_t stored = image.optionalField(pe::kCheckSumField);
    // A zero field would mean that the linker stored no checksum, and the comparison below would
    // then prove nothing.
    ASSERT_NE(stored, 0u);
    // The bytes still contain the stored checksum, so the function also gets the field's offset: a
    // PE checksum is defined with its own field counted as zero.
    EXPECT_EQ(pe::imageChecksum(image.bytes().data(), image.bytes().size(), image.checksumOffset()), stored);
}

TEST_P(StubLayout, ResourcesAreRewrittenInPlaceUnlessMoreThanRelocationsFollowThem) {
    const pe::PeImage image(loadStub(GetParam()));
    const std::vector<pe::Section>& sections = image.sections();
    const pe::Section& last = sections.back();
    const pe::ResourcePlacement placement = image.planResourceSection();
    if (GetParam() == "in_place") {
        EXPECT_EQ(placement.layout, pe::ResourceLayout::rewriteLast);
        EXPECT_EQ(placement.rva, last.virtualAddress);
    } else if (GetParam() == "relocs_after") {
        ASSERT_EQ(last.name, ".reloc");
        EXPECT_EQ(placement.layout, pe::ResourceLayout::rewriteBeforeRelocations);
        // With .reloc last, the resources are the section just before it, and they must keep that
        // address.
        EXPECT_EQ(placement.rva, sections[sections.size() - 2].virtualAddress);
    } else {
        const std::uint32_t alignment = image.optionalField(pe::kSectionAlignmentField);
        EXPECT_EQ(placement.layout, pe::ResourceLayout::append);
        // Rounds the end of the last section up to the section alignment. With an end of 0x6234
        // and an alignment of 0x1000, 0x7233 / 0x1000 is 7, giving 0x7000; an end of exactly
        // 0x6000 stays 0x6000.
        EXPECT_EQ(placement.rva, (last.virtualAddress + last.mappedSize() + alignment - 1) / alignment * alignment);
    }
}

INSTANTIATE_TEST_SUITE_P(Stubs, StubLayout, ::testing::ValuesIn(stubNames()));

// The change is applied in place to a copy of a good stub, and the message need only be part of
// the error text.
struct BadStub {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
};

// The 32-bit value at 0x3C is the offset of the PE signature. The 4-byte signature and the 20-byte
// file header come before the optional header, so a signature at 0x80 gives 0x98.
std::size_t optionalHeader(const Bytes& file) { return le::u32(&file[0x3C]) + 24; }
std::size_t directoryField(const Bytes& file, std::uint32_t index) {
    return optionalHeader(file) + pe::kDataDirectoriesField + 8 * std::size_t{index};
}
// Offset of the first byte after the last section header. From the PE signature, the section count
// is at +6 and the optional header's size at +20; the section table starts where the optional
// header ends. A non-zero byte here makes the space look taken.
std::size_t nextSectionSlot(const Bytes& file) {
    const std::size_t sections = le::u16(&file[le::u32(&file[0x3C]) + 6]);
    const std::size_t table = optionalHeader(file) + le::u16(&file[le::u32(&file[0x3C]) + 20]);
    return table + sections * pe::kSectionHeaderSize;
}

TEST(UnusableStub, IsRefusedWithTheReason) {
    // This must come before loadStub, because readFile throws when the stub is missing.
    if (!stubsBuilt()) GTEST_SKIP() << "test stubs not built";
    // Each case breaks one thing and leaves the earlier checks satisfied: the DOS case keeps its
    // MZ header but points the signature offset far past the end, and the signed case gives
    // directory 4, the certificate table, a non-zero size.
    const BadStub cases[] = {
        {"empty", [](Bytes& f) { f.clear(); }, "not a PE file: no MZ header"},
        {"text", [](Bytes& f) { f.assign(200, 'x'); }, "not a PE file: no MZ header"},
        {"DOS program", [](Bytes& f) { le::put32(&f[0x3C], 0x7FFFFFF0); }, "not a PE file: no PE signature"},
        {"64-bit", [](Bytes& f) { le::put16(&f[optionalHeader(f)], 0x20B); },
         "a 64-bit PE file; the installer stub must be 32-bit"},
        {"cut in half", [](Bytes& f) { f.resize(f.size() / 2); }, "runs past the end of the file"},
        {"signed", [](Bytes& f) { le::put32(&f[optionalHeader(f) + pe::kDataDirectoriesField + 8 * 4 + 4], 0x100); },
         "the PE file is signed; write the installer from an unsigned stub and sign the result"},
        {"headers full", [](Bytes& f) { f[nextSectionSlot(f)] = 1; },
         "the PE file's headers have no room for another section"},
    };
    // The debug sections of this stub follow its resources, so the writer has to append a section
    // and needs a free header slot. A stub rewritten in place would not reach the refusal for full
    // headers.
    const Bytes stub = loadStub("unstripped");
    for (const BadStub& c : cases) {
        Bytes file = stub;
        c.damage(file);
        try {
            writeInstaller(file.data(), file.size(), InstallerContent{makePackage(10), {}, {}});
            ADD_FAILURE() << c.what << " accepted";
        } catch (const InstallerError& e) {
            const std::string message = e.what();
            // Searching backwards from position 0 can match just at the start, so this checks the
            // prefix.
            EXPECT_EQ(message.rfind("the installer stub is not usable: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        }
    }
}

struct RelocationCase {
    const char* what;
    std::function<void(Bytes&)> change;
    pe::ResourceLayout expected;
};

// Relocations move only when nothing but their own directory points into them; else the
// resources get a new section and everything else stays where it is.
TEST(RelocationsAfterResources, MoveOnlyWhenNothingElseAddressesThem) {
    if (!stubsBuilt()) GTEST_SKIP() << "test stubs not built";
    const Bytes stub = loadStub("relocs_after");
    const std::uint32_t relocationsRva = le::u32(&stub[directoryField(stub, pe::kBaseRelocationDirectory)]);
    // The second case shows that moving relocations needs no new section header. The third zeroes
    // the size of directory 5, so nothing marks the section as relocations any more. The last
    // makes directory 6 point into them, and moving them would leave that address stale.
    const RelocationCase cases[] = {
        {"as built", [](Bytes&) {}, pe::ResourceLayout::rewriteBeforeRelocations},
        {"no room for another section header", [](Bytes& f) { f[nextSectionSlot(f)] = 1; },
         pe::ResourceLayout::rewriteBeforeRelocations},
        {"no base-relocation directory", [](Bytes& f) { le::put32(&f[directoryField(f, 5) + 4], 0); },
         pe::ResourceLayout::append},
        {"debug directory inside the relocations",
         [relocationsRva](Bytes& f) {
             le::put32(&f[directoryField(f, 6)], relocationsRva + 8);
             // 28 bytes is the size of one debug directory entry.
             le::put32(&f[directoryField(f, 6) + 4], 28);
         },
         pe::ResourceLayout::append},
    };
    for (const RelocationCase& c : cases) {
        Bytes file = stub;
        c.change(file);
        EXPECT_EQ(pe::PeImage(file).planResourceSection().layout, c.expected) << c.what;
        const Bytes package = makePackage(100);
        const Bytes out = writeInstaller(file.data(), file.size(), InstallerContent{package, {}, {}});
        // Whichever layout was chosen, the installer must still lead to its package through the
        // place resource.
        EXPECT_TRUE(carriedPackage(out) == package) << c.what;
    }
}

}  // namespace
