// Headers of PE32, PE32+ and ELF images read for the shape of their references, every offset
// checked against the file; and the opcode bytes that may come before a relative field.
#include "compact/exe_refs.h"

#include "format/le_bytes.h"

namespace delta {

namespace {

constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint16_t kElfI386 = 3;
constexpr std::uint16_t kElfX86_64 = 62;
// Below this, absolute addresses could not be told from counts and small constants.
constexpr std::uint32_t kLowestAbsolute = 0x10000;

ImageShape peShape(const unsigned char* data, std::uint64_t size) {
    ImageShape shape;
    if (size < 64) return shape;
    const std::uint64_t pe = le::u32(data + 60);
    // Signature, file header, and the optional header as far as SizeOfImage.
    if (pe + 24 + 60 > size || le::u32(data + pe) != 0x00004550u) return shape;
    const std::uint16_t machine = le::u16(data + pe + 4);
    const std::uint16_t optionalSize = le::u16(data + pe + 20);
    const unsigned char* optional = data + pe + 24;
    const std::uint16_t magic = le::u16(optional);
    std::uint64_t imageBase = 0;
    if (machine == kMachineI386 && magic == kPe32Magic && optionalSize >= 60) {
        imageBase = le::u32(optional + 28);
    } else if (machine == kMachineAmd64 && magic == kPe32PlusMagic && optionalSize >= 60) {
        imageBase = le::u32(optional + 24) | std::uint64_t{le::u32(optional + 28)} << 32;
        shape.x64 = true;
    } else {
        return shape;
    }
    const std::uint32_t imageSize = le::u32(optional + 56);
    shape.image = true;
    const std::uint64_t low = imageBase & 0xFFFFFFFFu;
    if (low >= kLowestAbsolute && low + imageSize <= 0xFFFFFFFFu) {
        shape.absoluteLow = static_cast<std::uint32_t>(low);
        shape.absoluteHigh = static_cast<std::uint32_t>(low + imageSize);
    }
    return shape;
}

ImageShape elfShape(const unsigned char* data, std::uint64_t size) {
    ImageShape shape;
    // Identification, type and machine; little-endian only.
    if (size < 52 || data[0] != 0x7F || data[1] != 'E' || data[2] != 'L' || data[3] != 'F' || data[5] != 1)
        return shape;
    const std::uint16_t machine = le::u16(data + 18);
    if (data[4] == 2 && machine == kElfX86_64 && size >= 64)
        shape.x64 = true;
    else if (!(data[4] == 1 && machine == kElfI386))
        return shape;
    shape.image = true;
    return shape;
}

}  // namespace

ImageShape imageShape(const unsigned char* data, std::uint64_t size) {
    if (size >= 2 && data[0] == 'M' && data[1] == 'Z') return peShape(data, size);
    return elfShape(data, size);
}

bool mayBeRelativeField(const unsigned char* data, std::uint64_t at, bool x64) {
    if (at < 1) return false;
    const unsigned char op = data[at - 1];
    if (op == 0xE8 || op == 0xE9) return true;
    if (at >= 2 && data[at - 2] == 0x0F && (op & 0xF0) == 0x80) return true;
    return x64 && (op & 0xC7) == 0x05;
}

}  // namespace delta
