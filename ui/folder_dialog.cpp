// GetDir: the shell's folder browser, modal to the main window, refusing a folder whose path
// does not fit the folder text; and the COM apartment the browser needs.
#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>

#include "globals.h"
#include "format/package.h"
#include "io/win_path.h"
#include "texts.h"

namespace {

// Whether COM is initialised on the GUI thread (S_FALSE counts: it still needs its end).
bool comReady = false;

}  // namespace

void StartFolderBrowser() {
    comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void EndFolderBrowser() {
    if (comReady) CoUninitialize();
    comReady = false;
}

bool GetDir(char* out) {
    HWND window = GetParent(edit);
    if (!comReady) {
        platform::messageBox(window, texts::kBrowserUnavailable, texts::kCaptionError, MB_OK);
        return false;
    }
    wchar_t path[MAX_PATH] = {};
    const platform::WideText title(texts::kBrowserTitle);
    BROWSEINFOW info;
    std::memset(&info, 0, sizeof info);
    // Owned by the main window, which stays disabled while the browser is open: no Старт or
    // Отмена can run behind it on the folder text that was there.
    info.hwndOwner = window;
    info.pidlRoot = nullptr;
    info.pszDisplayName = path;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = nullptr;

    LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
    if (!chosen) return false;
    const bool converted = SHGetPathFromIDListW(chosen, path) != FALSE;
    CoTaskMemFree(chosen);
    if (!converted) return false;

    // The browser may return up to 259 characters; the folder text holds 255.
    if (std::wcslen(path) > package::kMaxPathLength) {
        platform::messageBox(window, texts::kFolderTooLong, texts::kCaptionError, MB_OK);
        return false;
    }
    // The engine works in Windows-1251: a folder it cannot spell is refused here.
    if (!platform::narrowText(path, out, package::kMaxPathLength + 1)) {
        platform::messageBox(window, texts::kFolderNotInCp1251, texts::kCaptionError, MB_OK);
        return false;
    }
    return true;
}
