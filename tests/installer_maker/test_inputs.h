// Inputs for the installer maker's tests: BMP and icon files of any kind, packages of any
// size, files and a temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

struct BmpShape {
    std::int32_t width = 640;
    std::int32_t height = 480;
    std::uint16_t bitsPerPixel = 8;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;  // 0: all 2^bits for palette images
    std::uint32_t headerSize = 40;
    std::uint32_t gapAfterPalette = 0;  // bytes between palette and pixels
    std::size_t cutOff = 0;  // bytes missing at the end
};

Bytes makeBmp(const BmpShape& shape);
// An icon file with 16x16 images at 4 and at 8 bits per pixel.
Bytes makeIcon();
// A valid package whose one new-file entry holds `contentSize` bytes.
Bytes makePackage(std::size_t contentSize);

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> names() const;

private:
    std::string path_;
};
