// An input file opened with CreateFileW on full "\\?\" paths: no reparse point, a regular file.
#include "os/input_file.h"

#include <windows.h>

#include "os/wide_path_win32.h"

// Opens first and judges afterwards: the attributes are asked of the open handle, so they describe
// the very file that will be read, whatever happens to the path meanwhile.
bool InputFile::open(const std::string& path, std::string& error) {
    close();
    const std::wstring name = wide::longPath(path);
    if (name.empty()) {
        error = "is not a valid path";
        return false;
    }
    // Sharing only reads makes this fail while a writer has the file open, and keeps new writers
    // out until close(). The reparse flag opens a link itself instead of its target, and backup
    // semantics let a folder open, so that the checks below can name either.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = code == ERROR_SHARING_VIOLATION ? "is open for writing in another program" : wide::errorText(code);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        error = wide::errorText(GetLastError());
        CloseHandle(file);
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = "is a symbolic link";
        CloseHandle(file);
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(file) != FILE_TYPE_DISK) {
        error = "is not a regular file";
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    // The cast comes before the shift because a 32-bit value cannot be shifted by 32: high 1 and
    // low 5 give 4294967301.
    size_ = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return true;
}

void InputFile::close() {
    if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kClosed;
    size_ = 0;
}
