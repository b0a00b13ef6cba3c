// Reads and checks .ico files and writes icon group resources.
#include "icon_file.h"

#include <algorithm>
#include <string>

#include "image_format.h"
#include "installer_error.h"
#include "format/le_bytes.h"

namespace {

// Splits an .ico file into its images and builds the group resource that lists them. readIconFile
// checks the directory, copies each image's bytes and hands the copy to checkImage, which compares
// it with its directory entry and may fill in planes and depth; iconGroupResource writes those
// fields out, so the filled-in values reach the resource. The first fault ends the reading with an
// InstallerError, and no partial list is returned.
constexpr std::size_t kDirectoryHeaderSize = 6;
constexpr std::size_t kDirectoryEntrySize = 16;
constexpr std::size_t kDibHeaderSize = 40;
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

[[noreturn]] void refuse(const std::string& instead) {
    throw InstallerError("the icon must be a Windows icon file (.ico) with at least one image, but " + instead);
}

std::string otherFormat(const unsigned char* file, std::size_t size) {
    if (size >= 2 && file[0] == 'B' && file[1] == 'M') return "it is a BMP file";
    const char* known = knownImageFormat(file, size);
    return known ? std::string("it is ") + known : "it is not an icon file";
}

// A directory entry has one byte per side, so 256 does not fit and is stored as 0.
std::uint32_t side(unsigned char stored) { return stored == 0 ? 256 : stored; }

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Signature (8), then IHDR: length, type, 13 bytes of data, CRC.
constexpr std::size_t kPngFirstChunkEnd = 8 + 12 + 13;

// Whether the chunks, each length, type, data and CRC, run whole up to IEND: a PNG cut
// anywhere loses its end chunk.
bool pngReachesItsEnd(const unsigned char* p, std::size_t length) {
    // A chunk without data takes 12 bytes, so fewer than that cannot hold another one. The caller
    // has made sure of 33 bytes and `at` stays within length, so the unsigned differences cannot
    // wrap.
    for (std::size_t at = 8; length - at >= 12;) {
        const std::uint32_t data = be32(p + at);
        // Compared by subtraction, as a data length near 2^32 could overflow a sum where size_t
        // has 32 bits.
        if (data > length - at - 12) return false;
        if (std::equal(p + at + 4, p + at + 8, "IEND")) return true;
        at += 12 + data;
    }
    return false;
}

// Checks one image; `number` counts from 1 for the message. Fills in planes and depth
// when the directory leaves them 0, as many tools write.
void checkImage(IconImage& image, std::size_t number) {
    const std::string which = "image " + std::to_string(number) + " ";
    const std::string size = std::to_string(side(image.width)) + "x" + std::to_string(side(image.height));
    const unsigned char* p = image.bytes.data();
    const std::size_t length = image.bytes.size();
    if (length >= sizeof kPngSignature && std::equal(kPngSignature, kPngSignature + sizeof kPngSignature, p)) {
        // Signature, then the IHDR chunk: length 13, "IHDR", width, height (big-endian).
        const std::string cut = which + "is a PNG cut short (" + std::to_string(length) + " bytes)";
        // These 33 bytes cover the IHDR type, width and height that are read next.
        if (length < kPngFirstChunkEnd) refuse(cut);
        if (be32(p + 8) != 13 || !std::equal(p + 12, p + 16, "IHDR")) refuse(which + "is a damaged PNG");
        if (be32(p + 16) != side(image.width) || be32(p + 20) != side(image.height))
            refuse(which + "is a " + std::to_string(be32(p + 16)) + "x" + std::to_string(be32(p + 20)) +
                   " PNG where the directory says " + size);
        if (!pngReachesItsEnd(p, length)) refuse(cut);
        if (image.planes == 0) image.planes = 1;
        if (image.bitCount == 0) image.bitCount = 32;
        return;
    }
    if (length < kDibHeaderSize || le::u32(p) != kDibHeaderSize) refuse(which + "is neither a bitmap nor a PNG");
    const std::int32_t width = static_cast<std::int32_t>(le::u32(p + 4));
    // Signed as the header has it: a negative height is reported as given, not as 2^32 less.
    const std::int32_t height = static_cast<std::int32_t>(le::u32(p + 8));
    const std::uint16_t planes = le::u16(p + 12);
    const std::uint16_t bits = le::u16(p + 14);
    const std::uint32_t compression = le::u32(p + 16);
    std::uint32_t colours = le::u32(p + 32);
    // The bitmap's height counts the colour image and its transparency mask.
    if (width != std::int64_t{side(image.width)} || height != std::int64_t{2} * side(image.height)) {
        if (height <= 0)
            refuse(which + "has the height " + std::to_string(height) +
                   " in its header; an icon's bitmap is stored bottom-up, its height counting the image and its "
                   "mask");
        // Halved to give the image's height without its mask: a 32x32 image has the header height
        // 64.
        refuse(which + "is " + std::to_string(width) + "x" + std::to_string(height / 2) + " where the directory says " +
               size);
    }
    if (planes != 1) refuse(which + "has a damaged header (" + std::to_string(planes) + " planes)");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        refuse(which + "has " + std::to_string(bits) + " bits per pixel");
    if (compression != 0) refuse(which + "is compressed");
    // Above 8 bits the palette count is dropped and adds nothing to the size below. At lower
    // depths 0 stands for a full palette, 16 entries at 4 bits.
    if (bits > 8) colours = 0;
    else if (colours == 0) colours = 1u << bits;
    // The min keeps the shift within the type's width; shifting by 32 for a 32-bit image would be
    // undefined.
    if (colours > (1u << std::min<std::uint16_t>(bits, 8))) refuse(which + "has a palette larger than its depth allows");
    // Rows of the image and of its mask are each padded to 4 bytes. A 32x32 image at 4 bits has
    // rows of 16 bytes and mask rows of 4, so with 16 palette entries it needs 40 + 64 + (16 + 4)
    // * 32 = 744 bytes.
    const std::uint64_t row = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t maskRow = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
    const std::uint64_t needed = kDibHeaderSize + 4ull * colours + (row + maskRow) * side(image.height);
    if (length < needed)
        refuse(which + "is cut short: " + std::to_string(length) + " bytes, its pixels need " + std::to_string(needed));
    if (image.planes == 0) image.planes = planes;
    if (image.bitCount == 0) image.bitCount = bits;
}

}  // namespace

std::vector<IconImage> readIconFile(const unsigned char* file, std::size_t size) {
    // Type 2, a cursor, gets through here so that it is named as such below and not merely called
    // something other than an icon file.
    if (size < kDirectoryHeaderSize || le::u16(file) != 0 || (le::u16(file + 2) != 1 && le::u16(file + 2) != 2))
        refuse(otherFormat(file, size));
    if (le::u16(file + 2) == 2) refuse("it is a cursor file");
    const std::size_t count = le::u16(file + 4);
    if (count == 0) refuse("it holds no image");
    const std::size_t directoryEnd = kDirectoryHeaderSize + count * kDirectoryEntrySize;
    if (size < directoryEnd) refuse("its directory is cut short");
    std::vector<IconImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = file + kDirectoryHeaderSize + i * kDirectoryEntrySize;
        const std::uint32_t length = le::u32(entry + 8);
        const std::uint32_t offset = le::u32(entry + 12);
        // The offset is compared with size first so that size - offset cannot wrap, and the length
        // is tested by subtraction so that no sum can overflow. An image may not begin inside the
        // directory.
        if (length == 0 || offset < directoryEnd || offset > size || size - offset < length)
            refuse("image " + std::to_string(i + 1) + " lies outside the file");
        IconImage image{entry[0], entry[1], entry[2], le::u16(entry + 4), le::u16(entry + 6),
                        std::vector<unsigned char>(file + offset, file + offset + length)};
        checkImage(image, i + 1);
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<unsigned char> iconGroupResource(const std::vector<IconImage>& images, std::uint16_t firstId) {
    std::vector<unsigned char> out;
    // The group header: a reserved 0, type 1 for icons, and the number of images.
    le::append16(out, 0);
    le::append16(out, 1);
    le::append16(out, static_cast<std::uint16_t>(images.size()));
    std::uint16_t id = firstId;
    for (const IconImage& image : images) {
        out.insert(out.end(), {image.width, image.height, image.colourCount, 0});
        le::append16(out, image.planes);
        le::append16(out, image.bitCount);
        le::append32(out, static_cast<std::uint32_t>(image.bytes.size()));
        // Where the file's entry has a 32-bit offset, the group's has a 16-bit resource id, so an
        // entry takes 14 bytes here, not 16. Ids go up in the order of `images`, and the RT_ICON
        // resources must be numbered the same way.
        le::append16(out, id++);
    }
    return out;
}
