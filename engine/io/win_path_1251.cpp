// Engine paths through the project's own Windows-1251 table, so that orvpatch.exe reads the
// package's names alike on every system.
#include <windows.h>

#include <string>

#include "format/win1251.h"
#include "io/win_path.h"

namespace platform {

bool widePath(const char* path, wchar_t (&out)[kWidePathCapacity]) {
    const std::string utf8 = win1251::toUtf8(path);
    const int size = static_cast<int>(utf8.size()) + 1;
    return MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), size, out, static_cast<int>(kWidePathCapacity)) > 0;
}

}  // namespace platform
