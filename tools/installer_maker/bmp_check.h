// The background picture: the one BMP kind the installer paints, and its resource form.
#pragma once

#include <cstddef>
#include <vector>

constexpr int kBackgroundWidth = 640;
constexpr int kBackgroundHeight = 480;

// The bitmap resource for a BMP file: the file without its 14-byte file header. Throws
// InstallerError saying what the file is instead unless it is an uncompressed 640x480
// BMP with 8 bits per pixel, a 256-colour palette and the pixels right after it. A top-down
// file (negative height) is stored bottom-up.
std::vector<unsigned char> backgroundResource(const unsigned char* file, std::size_t size);
