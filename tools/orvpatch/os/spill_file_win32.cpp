// A spill file in the user's temporary folder, deleted by the system when its handle closes.
#include "os/spill_file.h"

#include <windows.h>

#include "os/wide_path_win32.h"

SpillFile::~SpillFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool SpillFile::create(std::string& error) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        error = "cannot find the temporary folder: " + wide::errorText(GetLastError());
        return false;
    }
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(folder, L"orv", 0, name) == 0) {
        error = "cannot make a temporary file in " + wide::toUtf8(folder) + ": " + wide::errorText(GetLastError());
        return false;
    }
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot make a temporary file in " + wide::toUtf8(folder) + ": " + wide::errorText(GetLastError());
        DeleteFileW(name);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool SpillFile::append(const unsigned char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(size_);
        at.OffsetHigh = static_cast<DWORD>(size_ >> 32);
        const DWORD asked = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data, asked, &done, &at) || done == 0) {
            error = "cannot write a temporary file: " + wide::errorText(GetLastError());
            return false;
        }
        data += done;
        size -= done;
        size_ += done;
    }
    return true;
}
