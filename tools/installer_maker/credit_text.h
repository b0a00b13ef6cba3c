// The credit line: a UTF-8 command-line text checked and turned into the UTF-16 of a
// string table entry.
#pragma once

#include <cstddef>
#include <string>

// The installer shows at most this many bytes of the line (its LoadStringA buffer less the NUL).
constexpr std::size_t kMaxCreditLength = 255;

// The installer reads the line with LoadStringA, which gives it Windows-1251 bytes on a
// Russian system, so every character must exist in Windows-1251; and it must fit the
// installer's buffer. Throws InstallerError saying which rule the text breaks.
std::u16string creditToUtf16(const std::string& utf8);

// The line is drawn from x = 250 to the window's right edge (390 pixels) in the System font,
// whose characters average about 7 pixels: about this many show.
constexpr std::size_t kCreditCharactersShown = 55;
// Empty, or a warning when the line is longer than the window shows.
std::string creditWidthWarning(const std::string& utf8);
