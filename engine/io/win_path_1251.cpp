// Windows-1251 <-> UTF-16 for the wide API by the project's own table (format/win1251.h).
#include "io/win_path.h"

#include <cstring>

#include "format/win1251.h"

namespace platform {

// Text crosses to and from the wide API by copying or casting char16_t units as wchar_t, so a
// platform with 4-byte wchar_t must fail to build.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide API's units are UTF-16");

WideText::WideText(const char* text) : units_(win1251::toUtf16(text)) {}

WideText::operator const wchar_t*() const { return reinterpret_cast<const wchar_t*>(units_.c_str()); }

bool widePath(const char* path, wchar_t (&out)[kWidePathCapacity]) {
    const std::u16string units = win1251::toUtf16(path);
    // At most 1023 units fit, leaving one for the terminator; `out` is untouched on failure.
    if (units.size() >= kWidePathCapacity) return false;
    std::memcpy(out, units.c_str(), (units.size() + 1) * sizeof(char16_t));
    return true;
}

bool narrowText(const wchar_t* text, char* out, std::size_t capacity) {
    std::string bytes;
    // A capacity of 256 takes 255 bytes plus the terminator.
    if (!win1251::fromUtf16(reinterpret_cast<const char16_t*>(text), bytes) || bytes.size() >= capacity) return false;
    std::memcpy(out, bytes.c_str(), bytes.size() + 1);
    return true;
}

}  // namespace platform
