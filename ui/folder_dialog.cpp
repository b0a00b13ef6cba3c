// GetDir: the shell's folder browser, refusing a folder whose path does not fit the folder text.
#include <shlobj.h>

#include <cstring>

#include "globals.h"
#include "package.h"
#include "texts.h"

bool GetDir(char* out) {
    char path[MAX_PATH] = {};
    BROWSEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.hwndOwner = nullptr;
    info.pidlRoot = nullptr;
    info.pszDisplayName = path;
    info.lpszTitle = texts::kBrowserTitle;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = nullptr;

    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    if (!chosen) return false;
    const bool converted = SHGetPathFromIDListA(chosen, path) != FALSE;
    CoTaskMemFree(chosen);
    if (!converted) return false;

    // The browser may return up to 259 characters; the folder text holds 255.
    if (std::strlen(path) > package::kMaxPathLength) {
        MessageBoxA(GetParent(edit), texts::kFolderTooLong, texts::kCaptionError, MB_OK);
        return false;
    }
    std::strcpy(out, path);
    return true;
}
