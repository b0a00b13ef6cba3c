// Makes the test inputs of the installer maker's tests.
#include "test_inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

#include "format/le_bytes.h"
#include "format/package_writer.h"

namespace {

// Appends a bitmap header of exactly `size` bytes: 12 keeps only the size, width and height fields
// written here, 40 keeps them all, and 108 adds 68 zero bytes after them.
void putDibHeader(Bytes& out, std::uint32_t size, std::int32_t width, std::int32_t height, std::uint16_t bits,
                  std::uint32_t compression, std::uint32_t coloursUsed) {
    // Fields past a short (core) header's size are cut off.
    unsigned char h[40] = {};
    le::put32(h, size);
    le::put32(h + 4, static_cast<std::uint32_t>(width));
    // A negative height, which marks rows stored top-down, keeps its two's complement bits through
    // the cast.
    le::put32(h + 8, static_cast<std::uint32_t>(height));
    le::put16(h + 12, 1);
    le::put16(h + 14, bits);
    le::put32(h + 16, compression);
    le::put32(h + 32, coloursUsed);
    out.insert(out.end(), h, h + std::min<std::size_t>(size, sizeof h));
    out.resize(out.size() + (size > sizeof h ? size - sizeof h : 0), 0);
}

// Bitmap rows are padded to whole 4-byte units: 16 pixels take 8 bytes at 4 bits and 4 bytes at 1
// bit. The width must not be negative, as the cast would make it huge.
std::size_t rowBytes(std::int32_t width, std::uint16_t bits) {
    return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
}

}  // namespace

Bytes makeBmp(const BmpShape& shape) {
    // Above 8 bits there is a palette only if `coloursUsed` asks for one. Up to 8 bits, 0 means
    // the full 2^bits, and the header still stores that 0.
    const std::uint32_t colours = shape.bitsPerPixel > 8 ? shape.coloursUsed
                                  : shape.coloursUsed != 0 ? shape.coloursUsed
                                                          : 1u << shape.bitsPerPixel;
    Bytes out(14, 0);
    out[0] = 'B';
    out[1] = 'M';
    putDibHeader(out, shape.headerSize, shape.width, shape.height, shape.bitsPerPixel, shape.compression, shape.coloursUsed);
    for (std::uint32_t i = 0; i < colours; ++i) {
        // Spreads the levels over 0 to 255: with 16 colours the step is 17. The divisor is 1 for a
        // single colour, which avoids dividing by zero.
        const unsigned char level = static_cast<unsigned char>(i * 255 / (colours > 1 ? colours - 1 : 1));
        out.insert(out.end(), {level, static_cast<unsigned char>(255 - level), static_cast<unsigned char>(i * 7), 0});
    }
    out.resize(out.size() + shape.gapAfterPalette, 0);
    // The pixel offset is known only now. With the default shape it is 14 + 40 + 1024 = 1078.
    le::put32(&out[10], static_cast<std::uint32_t>(out.size()));
    const std::size_t rows = static_cast<std::size_t>(shape.height < 0 ? -shape.height : shape.height);
    const std::size_t stride = rowBytes(shape.width, shape.bitsPerPixel);
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < stride; ++x) out.push_back(static_cast<unsigned char>((x / 8 + y / 8) * 37));
    // Written before the cut, so a shortened file still states its full size. `cutOff` must not
    // exceed that size.
    le::put32(&out[2], static_cast<std::uint32_t>(out.size()));
    out.resize(out.size() - shape.cutOff);
    return out;
}

Bytes makeIcon() {
    const std::uint16_t depths[] = {4, 8};
    Bytes images[2];
    for (int i = 0; i < 2; ++i) {
        Bytes& image = images[i];
        // The height is 32 for a 16-pixel icon because an icon's bitmap header counts the colour
        // rows and the mask rows together.
        putDibHeader(image, 40, 16, 32, depths[i], 0, 0);
        image.resize(image.size() + (std::size_t{4} << depths[i]), 0x40);  // palette
        // The fill differs, 0x11 and 0x22, so the two images can be told apart.
        image.resize(image.size() + rowBytes(16, depths[i]) * 16, static_cast<unsigned char>(0x11 * (i + 1)));
        image.resize(image.size() + rowBytes(16, 1) * 16, 0);  // AND mask: all opaque
    }
    Bytes out;
    le::append16(out, 0);
    le::append16(out, 1);
    le::append16(out, 2);
    // Image data starts after the 6-byte header and two 16-byte directory entries, at 38. The
    // first image has 40 + 64 + 128 + 64 = 296 bytes, so the second starts at 334.
    std::uint32_t offset = 6 + 2 * 16;
    for (int i = 0; i < 2; ++i) {
        // The colour count is a single byte, in which 256 does not fit; 0 stands for it.
        out.insert(out.end(), {16, 16, static_cast<unsigned char>(depths[i] == 4 ? 16 : 0), 0});
        le::append16(out, 1);
        le::append16(out, depths[i]);
        le::append32(out, static_cast<std::uint32_t>(images[i].size()));
        le::append32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    // The images must follow in directory order, since the offsets were summed that way.
    for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

Bytes makePackage(std::size_t contentSize) {
    package::PackageWriter writer("Test patch", "Software\\Orvandel\\Test", "Path");
    Bytes content(contentSize);
    // i * 131 alone repeats every 256 bytes; adding i / 251 shifts the pattern as it goes on.
    for (std::size_t i = 0; i < contentSize; ++i) content[i] = static_cast<unsigned char>(i * 131 + i / 251);
    writer.addNewFileEntry("\\data\\content.bin", content.data(), static_cast<std::uint32_t>(content.size()));
    return writer.image();
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Throwing keeps a missing file from passing as an empty one.
    if (!in) throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content of an existing file, which lets a test reuse a name.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "installer_maker_XXXXXX").string();
    // mkdtemp fills in the X characters in place, so `pattern` holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Lists bare names of direct entries, subfolders included, in unspecified order; callers sort if
// they compare.
std::vector<std::string> TempDir::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    return names;
}
