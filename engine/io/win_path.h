// The engine's Windows-1251 texts and paths for the wide Win32 API, and the API's texts back,
// through the package's own Windows-1251 table whatever the system's code page, so that the
// installer and orvpatch.exe read the package's names and texts alike on every system.
// Windows only: win_path_1251.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Enough for any engine path: they are bounded at 255 characters.
constexpr std::size_t kWidePathCapacity = 1024;

// `path` in UTF-16 in `out`, terminated; false when it does not fit.
bool widePath(const char* path, wchar_t (&out)[kWidePathCapacity]);

// A Windows-1251 text as the wide API takes it, for as long as the object lives.
class WideText {
public:
    explicit WideText(const char* text);
    operator const wchar_t*() const;

private:
    std::u16string units_;
};

// `text` from the wide API in Windows-1251 within `capacity` bytes, terminator included;
// false, with `out` untouched, when it does not fit or holds a character Windows-1251 lacks.
bool narrowText(const wchar_t* text, char* out, std::size_t capacity);

}  // namespace platform
