// Finds the test stubs built by this folder's CMake rules; reads the package an installer
// carries.
#include "test_stubs.h"

#include <filesystem>

#include "crc/crc32.h"
#include "format/package_place.h"
#include "pe_image.h"
#include "resource_tree.h"

// Maps stub names to files in the build folder and, for finished installers, follows the place
// resource to the package bytes. The names double as test parameters and file names, so a new one
// needs a matching .exe.
const std::vector<std::string>& stubNames() {
    static const std::vector<std::string> names{"in_place", "relocs_after", "unstripped"};
    return names;
}

std::string stubPath(const std::string& name) { return std::string(TEST_STUB_DIR) + "/" + name + ".exe"; }

// One stub stands for the whole set.
bool stubsBuilt() { return std::filesystem::exists(stubPath("in_place")); }

Bytes loadStub(const std::string& name) { return readFile(stubPath(name)); }

Bytes carriedPackage(const Bytes& installer, std::size_t* imageSize) {
    const rsrc::Tree tree = rsrc::readTree(pe::PeImage(installer));
    const rsrc::Data* data = rsrc::find(tree, rsrc::Key{std::u16string(u"DATA")}, rsrc::Key{package::kPlaceResourceId},
                                        rsrc::kLanguageEnglishUs);
    package::Place place{};
    if (data == nullptr || !package::decodePlace(data->bytes.data(), data->bytes.size(), place)) {
        ADD_FAILURE() << "the installer has no package place";
        return {};
    }
    EXPECT_EQ(place.offset + place.size, installer.size()) << "the package must end the installer";
    // The check above only records a failure and goes on, so this return keeps the copy below
    // inside the buffer.
    if (place.offset + place.size > installer.size()) return {};
    const auto at = installer.begin() + static_cast<std::ptrdiff_t>(place.offset);
    Bytes package(at, at + place.size);
    EXPECT_EQ(place.crc, Crc32(package.data(), place.size));
    // The package starts where the image ends, so its offset is also the image's size.
    if (imageSize != nullptr) *imageSize = static_cast<std::size_t>(place.offset);
    return package;
}
