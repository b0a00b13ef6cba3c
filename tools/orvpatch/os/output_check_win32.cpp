// Output path checks by handle: renaming over a device, a pipe, a folder or a link would
// replace it, and writing over an input (the same volume and file index) would destroy
// what is being read.
#include "os/output_check.h"

#include "os/wide_path_win32.h"

namespace output_check {

namespace {

// An open handle to what stands at `path`, the path itself never followed; or why not.
HANDLE openWithoutFollowing(const std::string& path, DWORD& code) {
    const std::wstring name = wide::longPath(path);
    if (name.empty()) {
        code = ERROR_INVALID_NAME;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE opened = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    code = opened == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return opened;
}

}  // namespace

std::string fault(const std::string& output, const std::vector<std::string>& inputs) {
    DWORD code = 0;
    HANDLE opened = openWithoutFollowing(output, code);
    if (opened == INVALID_HANDLE_VALUE) {
        if (code == ERROR_FILE_NOT_FOUND) return std::string();
        if (code == ERROR_PATH_NOT_FOUND) return std::string();  // the folder's own check names it
        return "cannot be examined: " + wide::errorText(code);
    }
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD type = GetFileType(opened);
    const bool known = GetFileInformationByHandle(opened, &info) != 0;
    CloseHandle(opened);
    if (type == FILE_TYPE_CHAR) return "is a device, not a regular file; nothing was written";
    if (type == FILE_TYPE_PIPE) return "is a named pipe, not a regular file; nothing was written";
    if (!known) return "cannot be examined: " + wide::errorText(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "is a symbolic link, not a regular file; nothing was written";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "is a folder, not a regular file; nothing was written";
    for (const std::string& input : inputs) {
        // Inputs are followed as they are read.
        const std::wstring name = wide::longPath(input);
        HANDLE in = name.empty() ? INVALID_HANDLE_VALUE
                                 : CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (in == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION inInfo;
        const bool same = GetFileInformationByHandle(in, &inInfo) &&
                          inInfo.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
                          inInfo.nFileIndexHigh == info.nFileIndexHigh && inInfo.nFileIndexLow == info.nFileIndexLow;
        CloseHandle(in);
        if (same) return "is the input " + input + " itself; an output must not replace what it is made from";
    }
    return std::string();
}

}  // namespace output_check
