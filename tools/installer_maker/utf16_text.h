// Texts for the installer's Unicode resources: command-line UTF-8 and the package's
// Windows-1251, as UTF-16.
#pragma once

#include <string>

// False when `utf8` is not valid UTF-8 (overlong forms and surrogates included).
bool utf8ToUtf16(const std::string& utf8, std::u16string& out);

// Every Windows-1251 byte is one UTF-16 unit; the unassigned 0x98 becomes U+FFFD.
std::u16string win1251ToUtf16(const std::string& bytes);
