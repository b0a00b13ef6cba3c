// The engine's boxes and registry on Windows: the real message box and registry read.
#include <windows.h>

#include <cstring>

#include "io/platform.h"

namespace platform {

namespace {

// The registry query never takes more than this, whatever the caller offers.
constexpr DWORD kMaxValueBytes = 255;

// A run goes on while its window is minimized; a box for the player brings the window back
// first, so that the box is seen where the window is.
void BringBack(HWND owner) {
    if (owner && IsIconic(owner)) ShowWindow(owner, SW_RESTORE);
}

}  // namespace

int messageBox(HWND owner, const char* text, const char* caption, unsigned buttons) {
    BringBack(owner);
    return MessageBoxA(owner, text, caption, buttons);
}

bool readMachineString(const char* key, const char* valueName, char* out, std::size_t capacity) {
    if (capacity == 0) return false;
    HKEY opened = nullptr;
    // Read rights only: a user without administrator rights still gets the folder.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return false;

    // Queried into a local block so that `out` stays untouched when anything fails.
    char data[kMaxValueBytes + 1];
    DWORD size = static_cast<DWORD>(capacity - 1 < kMaxValueBytes ? capacity - 1 : kMaxValueBytes);
    DWORD type = REG_NONE;
    const LONG result = RegQueryValueExA(opened, valueName, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;

    // The stored data need not carry its terminator.
    data[size] = '\0';
    if (type == REG_EXPAND_SZ) {
        // "%SystemDrive%\Games" names a folder only once expanded, within the same limit.
        char expanded[kMaxValueBytes + 1];
        const DWORD needed = ExpandEnvironmentStringsA(data, expanded, sizeof expanded);
        if (needed == 0 || needed > sizeof expanded || needed > capacity) return false;
        std::memcpy(out, expanded, needed);
        out[needed - 1] = '\0';
        return true;
    }
    std::memcpy(out, data, size + 1);
    return true;
}

}  // namespace platform
