// The engine's Windows-1251 paths for the wide Win32 API. The installer converts them as the
// system's ANSI functions would (win_path_ansi.cpp); orvpatch.exe through the package's own
// Windows-1251, whatever the system's code page (win_path_1251.cpp).
#pragma once

#include <cstddef>

namespace platform {

// Enough for any engine path: they are bounded at 255 characters.
constexpr std::size_t kWidePathCapacity = 1024;

// `path` in UTF-16 in `out`, terminated; false when it does not fit or cannot be converted.
bool widePath(const char* path, wchar_t (&out)[kWidePathCapacity]);

}  // namespace platform
