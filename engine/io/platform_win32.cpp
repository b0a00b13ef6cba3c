// The engine's boxes and registry on Windows: the real message box, and the registry read
// in the 32-bit view and then in the 64-bit one; both through the wide API, the texts
// converted by the package's own Windows-1251 table (win_path.h).
#include <windows.h>

#include "io/platform.h"
#include "io/win_path.h"

namespace platform {

namespace {

// The registry query never takes more than this many characters, whatever the caller offers.
constexpr DWORD kMaxValueChars = 255;

// A run goes on while its window is minimized; a box for the player brings the window back
// first, so that the box is seen where the window is.
void BringBack(HWND owner) {
    if (owner && IsIconic(owner)) ShowWindow(owner, SW_RESTORE);
}

// The string value from one view of the registry, terminated, and its type; false when the
// key or the value is missing or holds no string.
bool queryString(REGSAM view, const char* key, const char* valueName, wchar_t (&data)[kMaxValueChars + 1],
                 DWORD limitChars, DWORD& type) {
    HKEY opened = nullptr;
    // Read rights only: a user without administrator rights still gets the folder.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideText(key), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS)
        return false;
    DWORD size = limitChars * sizeof(wchar_t);
    type = REG_NONE;
    const LONG result =
        RegQueryValueExW(opened, WideText(valueName), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // The stored data need not carry its terminator, nor be whole characters.
    data[size / sizeof(wchar_t)] = L'\0';
    return true;
}

}  // namespace

int messageBox(HWND owner, const char* text, const char* caption, unsigned buttons) {
    BringBack(owner);
    return MessageBoxW(owner, WideText(text), WideText(caption), buttons);
}

bool readMachineString(const char* key, const char* valueName, char* out, std::size_t capacity) {
    if (capacity == 0) return false;
    // Queried into a local block so that `out` stays untouched when anything fails.
    wchar_t data[kMaxValueChars + 1];
    const DWORD limit = static_cast<DWORD>(capacity - 1 < kMaxValueChars ? capacity - 1 : kMaxValueChars);
    DWORD type = REG_NONE;
    // A 32-bit program reads the 32-bit view (WOW6432Node on 64-bit Windows) by default; a
    // game that is itself 64-bit records its folder in the 64-bit view. On 32-bit Windows
    // both are the same.
    if (!queryString(0, key, valueName, data, limit, type) &&
        !queryString(KEY_WOW64_64KEY, key, valueName, data, limit, type))
        return false;
    if (type != REG_EXPAND_SZ) return narrowText(data, out, capacity);
    // "%SystemDrive%\Games" names a folder only once expanded, within the same limit.
    wchar_t expanded[kMaxValueChars + 1];
    const DWORD needed = ExpandEnvironmentStringsW(data, expanded, kMaxValueChars + 1);
    if (needed == 0 || needed > kMaxValueChars + 1) return false;
    // A folder that Windows-1251 cannot spell is left out, as one too long is.
    return narrowText(expanded, out, capacity);
}

}  // namespace platform
