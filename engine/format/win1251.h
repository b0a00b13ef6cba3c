// Conversion between UTF-8 (what the command line and Linux file names carry) and
// Windows-1251 (what the package stores), and case folding as Windows folders see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace win1251 {

// Encodes UTF-8 text as Windows-1251. False when the text is not valid UTF-8 or holds a
// character that Windows-1251 lacks; `out` is then unspecified.
bool fromUtf8(const std::string& utf8, std::string& out);

// Decodes one UTF-8 sequence at `text[at]` and moves `at` past it; false (and `at`
// unchanged) when it is not a well-formed, shortest-form sequence of a scalar value.
bool decodeUtf8(const std::string& text, std::size_t& at, std::uint32_t& codePoint);

// Decodes Windows-1251 bytes; the one unassigned byte (0x98) becomes U+FFFD.
std::string toUtf8(const std::string& bytes);
std::string toUtf8(const char* bytes);

// The same for the wide Windows API: Windows-1251 bytes as UTF-16 units, and back. fromUtf16
// reads up to the units' NUL and is false when one has no Windows-1251 form (a surrogate
// included); `out` is then unspecified.
std::u16string toUtf16(const char* bytes);
bool fromUtf16(const char16_t* units, std::string& out);

// A key under which two UTF-8 names that differ only in letter case (Latin or Cyrillic)
// compare equal. Bytes that are not valid UTF-8 are kept as they are.
std::string caseFoldKey(const std::string& utf8);

// A Windows-1251 byte in lower case, as Windows folders compare names: Latin and Cyrillic
// letters (Ё, Ђ..Џ, Ґ, Є, І, Ї, Ј, Ѕ, Ў included) fold, every other byte stays.
unsigned char foldByte(unsigned char byte);

// True when the Windows-1251 texts of `length` bytes are equal without regard to case.
bool equalIgnoringCase(const char* a, const char* b, std::size_t length);

}  // namespace win1251
