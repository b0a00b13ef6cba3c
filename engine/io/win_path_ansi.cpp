// Engine paths in the system's ANSI code page, exactly as the "A" functions take them.
#include <windows.h>

#include "io/win_path.h"

namespace platform {

bool widePath(const char* path, wchar_t (&out)[kWidePathCapacity]) {
    return MultiByteToWideChar(CP_ACP, 0, path, -1, out, static_cast<int>(kWidePathCapacity)) > 0;
}

}  // namespace platform
