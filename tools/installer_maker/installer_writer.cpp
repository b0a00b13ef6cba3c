// Writes the manifest, version information, picture, credit line, icon and the package's
// place into a copy of the stub's resources, and appends the package after the image.
#include "installer_writer.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "crc/crc32.h"
#include "installer_error.h"
#include "format/package.h"
#include "format/package_place.h"
#include "pe_checksum.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "string_block.h"
#include "utf16_text.h"

namespace {

// Builds an installer in memory from a stub executable and a package. The stub is parsed and cut
// back to its bare image, its resource tree is edited entry by entry, and the tree is then laid
// out and written into a copy of the image. That last step runs twice, because the resources must
// record the offset at which the finished image ends. The package goes in after the image, and the
// checksum is summed last because it covers the package too.
constexpr std::uint32_t kBackgroundId = 2;
constexpr std::uint32_t kCreditStringId = 1;
constexpr std::uint32_t kManifestId = 1;  // the process's own manifest
constexpr std::uint32_t kVersionId = 1;
const rsrc::Key kPackageType{std::u16string(u"DATA")};
// The group the installer's window class loads.
const rsrc::Key kIconGroupName{std::u16string(u"IDI_APPLICATION")};

// The title is the text at the start of the package, up to the first NUL or, without one, up to
// the end of the title area. A package shorter than that area limits the search to its own size.
std::u16string packageTitle(const unsigned char* package, std::size_t size) {
    const std::size_t area = std::min<std::size_t>(size, package::kTitleAreaSize);
    const auto* text = reinterpret_cast<const char*>(package);
    return win1251ToUtf16(std::string(text, strnlen(text, area)));
}

std::uint32_t crcOf(const unsigned char* bytes, std::size_t size) {
    return crc32Update(0, bytes, size);
}

// An installer given as the stub ends where the package it carries begins.
std::size_t imageSizeOf(const rsrc::Tree& tree, std::size_t fileSize) {
    // With no place resource, one that does not decode, or an offset beyond the file, the whole
    // file counts as the image. A 900-byte file whose place says offset 600 is cut to 600 bytes;
    // an offset of 900 cuts nothing.
    const rsrc::Data* data = rsrc::find(tree, kPackageType, rsrc::Key{package::kPlaceResourceId}, rsrc::kLanguageEnglishUs);
    package::Place place{};
    if (data == nullptr || !package::decodePlace(data->bytes.data(), data->bytes.size(), place) ||
        place.offset > fileSize)
        return fileSize;
    return static_cast<std::size_t>(place.offset);
}

}  // namespace

Spliced composeInstaller(const unsigned char* stub, std::size_t stubSize, InstallerContent content,
                         std::size_t* checksumField) {
    // Empty until the stub parses, so that the constructor runs inside the try block and its
    // errors name the stub as the cause.
    std::optional<pe::PeImage> image;
    rsrc::Tree tree;
    pe::ResourcePlacement placement{};
    try {
        image.emplace(std::vector<unsigned char>(stub, stub + stubSize));
        tree = rsrc::readTree(*image);
        const std::size_t imageSize = imageSizeOf(tree, stubSize);
        // The carried package has to go before planning and writing, or it would be copied along
        // as trailing data. The tree read above stays in use.
        if (imageSize != stubSize) image.emplace(std::vector<unsigned char>(stub, stub + imageSize));
        placement = image->planResourceSection();
    } catch (const InstallerError& e) {
        throw InstallerError(std::string("the installer stub is not usable: ") + e.what());
    }

    const std::uint16_t language = rsrc::kLanguageEnglishUs;
    // A non-null borrowed pointer takes precedence over `package`, even if both are set.
    const bool borrowed = content.packageBorrowed != nullptr;
    const unsigned char* packageBytes = borrowed ? content.packageBorrowed : content.package.data();
    const std::size_t packageSize = borrowed ? content.packageBorrowedSize : content.package.size();

    VersionTexts version;
    version.fileDescription = packageTitle(packageBytes, packageSize);
    // The description must be set before this line, since it is the fallback for the product name.
    version.productName = content.productName.value_or(version.fileDescription);
    version.companyName = content.companyName.value_or(std::u16string());
    version.fileVersion = content.fileVersion;
    version.productVersion = content.productVersion.value_or(content.fileVersion);
    rsrc::setOnly(tree, rsrc::Key{rsrc::kTypeVersion}, rsrc::Key{kVersionId}, language, versionResource(version));
    const std::string manifest = applicationManifest(content.level);
    // The loader reads one manifest; others (a stub's own) would only confuse readers.
    tree.entries.erase(rsrc::Key{rsrc::kTypeManifest});
    rsrc::setOnly(tree, rsrc::Key{rsrc::kTypeManifest}, rsrc::Key{kManifestId}, language,
                  std::vector<unsigned char>(manifest.begin(), manifest.end()));

    // The package follows the image, where no limit of the image's size applies; the stub's
    // own package resource would only be read by mistake.
    if (auto types = tree.entries.find(kPackageType); types != tree.entries.end()) {
        // The type is dropped once nothing is left in it; setPlace below creates it again for the
        // new place.
        types->second.entries.erase(rsrc::Key{package::kPackageResourceId});
        if (types->second.entries.empty()) tree.entries.erase(types);
    }
    package::Place place{0, static_cast<std::uint32_t>(packageSize),
                         content.packageCrc ? *content.packageCrc : crcOf(packageBytes, packageSize)};
    // Captures by reference, so each call encodes the offset that `place` holds at that moment and
    // replaces the entry written before.
    const auto setPlace = [&] {
        unsigned char bytes[package::kPlaceSize];
        package::encodePlace(place, bytes);
        rsrc::setOnly(tree, kPackageType, rsrc::Key{package::kPlaceResourceId}, language,
                      std::vector<unsigned char>(bytes, bytes + sizeof bytes));
    };
    if (content.background)
        rsrc::setOnly(tree, rsrc::Key{rsrc::kTypeBitmap}, rsrc::Key{kBackgroundId}, language, std::move(*content.background));
    if (content.credit) {
        const rsrc::Key type{rsrc::kTypeString};
        const rsrc::Key block{rsrc::blockOfString(kCreditStringId)};
        rsrc::StringBlock strings;
        // Windows keeps strings in blocks of 16, so string 1 shares block 1 with its neighbours.
        // The old block is decoded first and one entry changed, which keeps the other strings.
        if (const rsrc::Data* old = rsrc::find(tree, type, block, language)) {
            try {
                strings = rsrc::decodeStringBlock(old->bytes);
            } catch (const InstallerError& e) {
                throw InstallerError(std::string("the installer stub is not usable: ") + e.what());
            }
        }
        strings[rsrc::indexInBlock(kCreditStringId)] = *content.credit;
        rsrc::setOnly(tree, type, block, language, rsrc::encodeStringBlock(strings));
    }
    if (content.icon) {
        // Every old icon image goes with its groups; the new images are numbered from 1.
        tree.entries.erase(rsrc::Key{rsrc::kTypeIcon});
        tree.entries.erase(rsrc::Key{rsrc::kTypeIconGroup});
        // The group is built while the images still own their bytes; the loop below moves them
        // out. Its first id, 1, must match the start of `id`.
        rsrc::setOnly(tree, rsrc::Key{rsrc::kTypeIconGroup}, kIconGroupName, language,
                      iconGroupResource(*content.icon, 1));
        std::uint32_t id = 1;
        for (IconImage& icon : *content.icon)
            rsrc::setOnly(tree, rsrc::Key{rsrc::kTypeIcon}, rsrc::Key{id++}, language, std::move(icon.bytes));
    }
    // The place names where the image ends; its size is fixed, so filling in the offset
    // changes no length.
    setPlace();
    // First pass, with offset 0, just to measure the image. The second pass below has the same
    // length, so the offset stored in between is right for it.
    place.offset = image->withResourceSection(placement, rsrc::layOutSpliced(tree, placement.rva), true).size();
    setPlace();
    if (checksumField != nullptr) *checksumField = image->checksumOffset();
    Spliced installer = image->withResourceSection(placement, rsrc::layOutSpliced(tree, placement.rva), true);
    // A borrowed package is recorded by pointer, so the caller's memory must outlive the result.
    // An owned one is copied, because `content` is destroyed on return.
    if (borrowed)
        installer.inserts.push_back({installer.bytes.size(), packageBytes, packageSize});
    else
        installer.bytes.insert(installer.bytes.end(), packageBytes, packageBytes + packageSize);
    // Both passes left the field zero, as the sum requires. The field lies in the headers, ahead
    // of any spliced piece, so its file offset is also its index in `bytes`.
    if (checksumField == nullptr) {
        pe::ChecksumStream checksum;
        installer.forEachPiece([&](const unsigned char* data, std::size_t length) { checksum.add(data, length); });
        le::put32(&installer.bytes[image->checksumOffset()], checksum.finish());
    }
    return installer;
}

// Passes no checksum field, so the checksum is already filled in when the pieces are joined.
std::vector<unsigned char> writeInstaller(const unsigned char* stub, std::size_t stubSize, InstallerContent content) {
    return composeInstaller(stub, stubSize, std::move(content)).flatten();
}
