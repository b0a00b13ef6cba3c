// Reads and writes string table blocks.
#include "string_block.h"

#include <limits>

#include "installer_error.h"
#include "format/le_bytes.h"

namespace rsrc {

// Converts a block to and from 16 strings stored back to back, each a 16-bit count of units
// followed by the units, without terminators. An empty string is a count of 0, so a block of empty
// strings takes 32 bytes; bytes after the sixteenth string are ignored.
StringBlock decodeStringBlock(const std::vector<unsigned char>& bytes) {
    StringBlock block;
    std::size_t pos = 0;
    for (std::u16string& text : block) {
        if (bytes.size() - pos < 2) throw InstallerError("damaged string table: a block ends early");
        const std::size_t length = le::u16(&bytes[pos]);
        pos += 2;
        // Compares in units, so an odd byte left at the end does not count as one.
        if ((bytes.size() - pos) / 2 < length) throw InstallerError("damaged string table: a string runs past its block");
        for (std::size_t i = 0; i < length; ++i, pos += 2) text.push_back(static_cast<char16_t>(le::u16(&bytes[pos])));
    }
    return block;
}

std::vector<unsigned char> encodeStringBlock(const StringBlock& block) {
    std::vector<unsigned char> bytes;
    for (const std::u16string& text : block) {
        if (text.size() > std::numeric_limits<std::uint16_t>::max())
            throw InstallerError("a string table entry holds at most 65535 characters");
        le::append16(bytes, static_cast<std::uint16_t>(text.size()));
        for (char16_t unit : text) le::append16(bytes, unit);
    }
    return bytes;
}

}  // namespace rsrc
