// Names the common picture formats a file given for a picture or an icon may be instead.
#pragma once

#include <cstddef>

// "a PNG file", "a JPEG file" or "a GIF file" by the file's first bytes; nullptr otherwise.
const char* knownImageFormat(const unsigned char* file, std::size_t size);
