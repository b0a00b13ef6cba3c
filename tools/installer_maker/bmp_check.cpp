// Checks a background picture and strips its file header.
#include "bmp_check.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "image_format.h"
#include "installer_error.h"
#include "format/le_bytes.h"

namespace {

// Turns a BMP file in memory into a bitmap resource, or refuses it with an InstallerError telling
// what it is instead. backgroundResource tests the headers from the signature to the length of the
// pixels, copies what follows the file header, and flips that copy in place if the picture is
// top-down. The order of the tests matters, since each read of a header field relies on an earlier
// test of the file's size.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kPaletteSize = 256 * 4;
// One byte per pixel, and 640 is a multiple of 4, so the rows carry no padding: 640 * 480 = 307200
// bytes.
constexpr std::size_t kPixelBytes = std::size_t{kBackgroundWidth} * kBackgroundHeight;

[[noreturn]] void refuse(const std::string& instead) {
    throw InstallerError("the background must be a 640x480 BMP with 8 bits per pixel and a 256-colour palette, "
                         "but " + instead);
}

std::string otherFormat(const unsigned char* file, std::size_t size) {
    const char* known = knownImageFormat(file, size);
    return known ? std::string("it is ") + known : "it is not a BMP file";
}

const char* compressionName(std::uint32_t compression) {
    switch (compression) {
        case 1: return "RLE8-compressed";
        case 2: return "RLE4-compressed";
        case 3: return "stored with bit fields";
        case 4: return "JPEG-compressed";
        case 5: return "PNG-compressed";
        default: return "compressed in an unknown way";
    }
}

}  // namespace

std::vector<unsigned char> backgroundResource(const unsigned char* file, std::size_t size) {
    if (size < kFileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') refuse(otherFormat(file, size));
    const std::uint32_t headerSize = le::u32(&file[kFileHeaderSize]);
    if (headerSize == kCoreHeaderSize) refuse("it is an OS/2 BMP (old core header)");
    // Headers longer than 40 bytes are accepted, since their first 40 bytes have the same layout;
    // the whole header must lie in the file before its fields are read.
    if (headerSize < kInfoHeaderSize || size < kFileHeaderSize + headerSize)
        refuse("its header is damaged or cut short");
    const unsigned char* info = &file[kFileHeaderSize];
    const std::int32_t width = static_cast<std::int32_t>(le::u32(info + 4));
    const std::int32_t height = static_cast<std::int32_t>(le::u32(info + 8));
    const std::uint16_t planes = le::u16(info + 12);
    const std::uint16_t bitsPerPixel = le::u16(info + 14);
    const std::uint32_t compression = le::u32(info + 16);
    const std::uint32_t coloursUsed = le::u32(info + 32);

    if (planes != 1) refuse("its header is damaged (" + std::to_string(planes) + " planes)");
    // Widened to 64 bits before the sign is dropped, as the lowest 32-bit height has no positive
    // counterpart in 32 bits.
    std::string kind = "it is " + std::to_string(width) + "x" + std::to_string(height < 0 ? -std::int64_t{height} : height) +
                       " with " + std::to_string(bitsPerPixel) + " bits per pixel";
    if (width != kBackgroundWidth || (height != kBackgroundHeight && height != -kBackgroundHeight) || bitsPerPixel != 8)
        refuse(kind);
    if (compression != 0) refuse(kind + ", " + compressionName(compression));
    if (coloursUsed != 0 && coloursUsed != 256) refuse(kind + " and a palette of " + std::to_string(coloursUsed) + " colours");

    const std::uint32_t pixelsAt = le::u32(&file[10]);
    // With a 40-byte header the pixels must start at 14 + 40 + 1024 = 1078, which makes the
    // smallest accepted file 1078 + 307200 = 308278 bytes. The pixel offset is part of the file
    // header, which the resource lacks, so a gap here would be lost on whoever reads the resource.
    if (pixelsAt != kFileHeaderSize + headerSize + kPaletteSize)
        refuse("its pixels do not follow the palette directly (they start at byte " + std::to_string(pixelsAt) + ")");
    if (size < std::size_t{pixelsAt} + kPixelBytes)
        refuse("it is cut short: " + std::to_string(size) + " bytes, the pixels need " +
               std::to_string(std::size_t{pixelsAt} + kPixelBytes));
    std::vector<unsigned char> resource(file + kFileHeaderSize, file + size);
    if (height < 0) {
        // Stored bottom-up, the one order every loader reads for a palette bitmap: the rows
        // reversed and the height made positive.
        le::put32(&resource[8], static_cast<std::uint32_t>(kBackgroundHeight));
        unsigned char* pixels = resource.data() + (pixelsAt - kFileHeaderSize);
        // Rows 0 and 479 change places, then 1 and 478, up to 239 and 240, after which top passes
        // bottom.
        for (std::size_t top = 0, bottom = kBackgroundHeight - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(pixels + top * kBackgroundWidth, pixels + (top + 1) * kBackgroundWidth,
                             pixels + bottom * kBackgroundWidth);
    }
    return resource;
}
