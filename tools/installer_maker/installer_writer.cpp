// Writes the package, picture and credit line into a copy of the stub's resources.
#include "installer_writer.h"

#include <cstdint>
#include <utility>

#include "installer_error.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "string_block.h"

namespace {

constexpr std::uint32_t kPackageId = 3;
constexpr std::uint32_t kBackgroundId = 2;
constexpr std::uint32_t kCreditStringId = 1;
const rsrc::Key kPackageType{std::u16string(u"DATA")};

}  // namespace

std::vector<unsigned char> writeInstaller(const unsigned char* stub, std::size_t stubSize, InstallerContent content) {
    std::optional<pe::PeImage> image;
    rsrc::Tree tree;
    pe::ResourcePlacement placement{};
    try {
        image.emplace(std::vector<unsigned char>(stub, stub + stubSize));
        tree = rsrc::readTree(*image);
        placement = image->planResourceSection();
    } catch (const InstallerError& e) {
        throw InstallerError(std::string("the installer stub is not usable: ") + e.what());
    }

    const std::uint16_t language = rsrc::kLanguageEnglishUs;
    rsrc::setOnly(tree, kPackageType, rsrc::Key{kPackageId}, language, std::move(content.package));
    if (content.background)
        rsrc::setOnly(tree, rsrc::Key{rsrc::kTypeBitmap}, rsrc::Key{kBackgroundId}, language, std::move(*content.background));
    if (content.credit) {
        const rsrc::Key type{rsrc::kTypeString};
        const rsrc::Key block{rsrc::blockOfString(kCreditStringId)};
        rsrc::StringBlock strings;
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
    return image->withResourceSection(placement, rsrc::layOut(tree, placement.rva));
}
