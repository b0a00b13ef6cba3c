// The PE reader: the checksum agrees with the linker's, the resource section's placement
// follows the section layout, and stubs that cannot be used are refused with the reason.
#include "pe_image.h"

#include <gtest/gtest.h>

#include <functional>

#include "installer_error.h"
#include "installer_writer.h"
#include "le_bytes.h"
#include "pe_checksum.h"
#include "test_stubs.h"

namespace {

class StubLayout : public EachStub {};

TEST_P(StubLayout, ChecksumAgreesWithTheLinkers) {
    const pe::PeImage image(loadStub(GetParam()));
    const std::uint32_t stored = image.optionalField(pe::kCheckSumField);
    ASSERT_NE(stored, 0u);
    EXPECT_EQ(pe::imageChecksum(image.bytes().data(), image.bytes().size(), image.checksumOffset()), stored);
}

TEST_P(StubLayout, ResourcesAreRewrittenInPlaceOnlyWhenTheyAreLast) {
    const pe::PeImage image(loadStub(GetParam()));
    const pe::Section& last = image.sections().back();
    const pe::ResourcePlacement placement = image.planResourceSection();
    if (GetParam() == "in_place") {
        EXPECT_TRUE(placement.replacesLastSection);
        EXPECT_EQ(placement.rva, last.virtualAddress);
    } else {
        const std::uint32_t alignment = image.optionalField(pe::kSectionAlignmentField);
        EXPECT_FALSE(placement.replacesLastSection);
        EXPECT_EQ(placement.rva, (last.virtualAddress + last.mappedSize() + alignment - 1) / alignment * alignment);
    }
}

INSTANTIATE_TEST_SUITE_P(Stubs, StubLayout, ::testing::ValuesIn(stubNames()));

struct BadStub {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
};

std::size_t optionalHeader(const Bytes& file) { return le::u32(&file[0x3C]) + 24; }

TEST(UnusableStub, IsRefusedWithTheReason) {
    if (!stubsBuilt()) GTEST_SKIP() << "test stubs not built";
    const BadStub cases[] = {
        {"empty", [](Bytes& f) { f.clear(); }, "not a PE file: no MZ header"},
        {"text", [](Bytes& f) { f.assign(200, 'x'); }, "not a PE file: no MZ header"},
        {"DOS program", [](Bytes& f) { le::put32(&f[0x3C], 0x7FFFFFF0); }, "not a PE file: no PE signature"},
        {"64-bit", [](Bytes& f) { le::put16(&f[optionalHeader(f)], 0x20B); },
         "a 64-bit PE file; the installer stub must be 32-bit"},
        {"cut in half", [](Bytes& f) { f.resize(f.size() / 2); }, "runs past the end of the file"},
        {"signed", [](Bytes& f) { le::put32(&f[optionalHeader(f) + pe::kDataDirectoriesField + 8 * 4 + 4], 0x100); },
         "the PE file is signed; write the installer from an unsigned stub and sign the result"},
        {"headers full", [](Bytes& f) {
             const std::size_t sections = le::u16(&f[le::u32(&f[0x3C]) + 6]);
             const std::size_t table = optionalHeader(f) + le::u16(&f[le::u32(&f[0x3C]) + 20]);
             f[table + sections * pe::kSectionHeaderSize] = 1;
         },
         "the PE file's headers have no room for another section"},
    };
    const Bytes stub = loadStub("appended");
    for (const BadStub& c : cases) {
        Bytes file = stub;
        c.damage(file);
        try {
            writeInstaller(file.data(), file.size(), InstallerContent{makePackage(10), {}, {}});
            ADD_FAILURE() << c.what << " accepted";
        } catch (const InstallerError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("the installer stub is not usable: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        }
    }
}

}  // namespace
