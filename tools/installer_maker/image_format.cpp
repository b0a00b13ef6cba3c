// The signatures of the picture formats that refusals name.
#include "image_format.h"

#include <cstring>

// Compares the file's first bytes with a small table of signatures and returns the name of the
// match; a file shorter than a signature is not compared with it.
const char* knownImageFormat(const unsigned char* file, std::size_t size) {
    static const struct {
        const char* magic;
        std::size_t length;
        const char* name;
    } kFormats[] = {{"\x89PNG", 4, "a PNG file"}, {"\xFF\xD8\xFF", 3, "a JPEG file"}, {"GIF8", 4, "a GIF file"}};
    for (const auto& format : kFormats)
        if (size >= format.length && std::memcmp(file, format.magic, format.length) == 0) return format.name;
    return nullptr;
}
