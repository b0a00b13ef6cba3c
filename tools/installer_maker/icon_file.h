// The installer's own icon: an .ico file checked image by image, and the icon resources
// (one RT_ICON per image and the group that lists them) made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct IconImage {
    unsigned char width;  // 0 stands for 256, as in the file
    unsigned char height;
    unsigned char colourCount;
    std::uint16_t planes;
    std::uint16_t bitCount;
    std::vector<unsigned char> bytes;  // a DIB with its masks, or a PNG
};

// Every image of an .ico file, in file order. Throws InstallerError saying what the file is
// instead unless it is an icon file whose every image lies inside it and is a well-formed
// uncompressed DIB (1, 4, 8, 16, 24 or 32 bits per pixel) or PNG of the size its directory
// entry gives.
std::vector<IconImage> readIconFile(const unsigned char* file, std::size_t size);

// The RT_GROUP_ICON resource for `images` stored as RT_ICON ids firstId, firstId + 1, ...
std::vector<unsigned char> iconGroupResource(const std::vector<IconImage>& images, std::uint16_t firstId);
