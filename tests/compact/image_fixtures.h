// Small generated x86 and x64 images (PE32, PE32+, ELF) of functions that call one another and
// take one another's addresses, and their rebuilds with references of every shape, for the
// labelled references' tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace delta_test {

using Bytes = std::vector<unsigned char>;

enum class ImageFormat { pe32, pe32plus, elf64 };

// How the new build differs from the old one.
enum class Rebuild {
    movedTargets,  // functions reordered and resized: every target moves by its own amount
    newTargets,  // functions added that new references aim at
    removedTargets,  // functions removed with the references to them
    fieldAtSectionEnd,  // the last 4 bytes of the file are a reference field
};

// The old and the new build, about `size` bytes each.
std::pair<Bytes, Bytes> rebuiltImage(ImageFormat format, Rebuild rebuild, std::uint32_t seed, std::size_t size);

}  // namespace delta_test
