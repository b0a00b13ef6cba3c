// Path questions on Windows: the folder's final path by its handle (links resolved, the
// file system's own letter case), link counts, and the engine's '\' between names.
#include "os/file_paths.h"

#include "os/wide_path_win32.h"

namespace file_paths {

namespace {

HANDLE openAny(const std::string& path) {
    const std::wstring name = wide::longPath(path);
    if (name.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

Folder realFolder(const std::string& path, std::string& real) {
    const std::wstring full = wide::longPath(path);
    HANDLE folder = openAny(path);
    if (folder == INVALID_HANDLE_VALUE) return Folder::notAFolder;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(folder);
        return Folder::notAFolder;
    }
    std::wstring final(1024, L'\0');
    DWORD length = GetFinalPathNameByHandleW(folder, &final[0], static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (length >= final.size()) {
        final.assign(length + 1, L'\0');
        length = GetFinalPathNameByHandleW(folder, &final[0], static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(folder);
    if (length > 0 && length < final.size())
        final.resize(length);
    else
        final = full;  // a system that cannot say it (Wine, beyond MAX_PATH): the full path as given
    if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        final = L"\\\\" + final.substr(8);
    else if (final.compare(0, 4, L"\\\\?\\") == 0)
        final = final.substr(4);
    while (final.size() > 3 && final.back() == L'\\') final.pop_back();
    for (wchar_t& c : final)
        if (c == L'\\') c = L'/';
    real = wide::toUtf8(final);
    return Folder::found;
}

std::string parentOf(const std::string& file) {
    const std::size_t separator = file.find_last_of("/\\");
    if (separator == std::string::npos) {
        // "C:name" lies in the drive's current folder.
        return file.size() >= 2 && file[1] == ':' ? file.substr(0, 2) : ".";
    }
    // The root of a drive or of the current drive keeps its separator.
    if (separator == 0 || (separator == 2 && file[1] == ':')) return file.substr(0, separator + 1);
    return file.substr(0, separator);
}

bool hasOtherNames(const std::string& path) {
    HANDLE file = openAny(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool several = GetFileInformationByHandle(file, &info) && info.nNumberOfLinks >= 2;
    CloseHandle(file);
    return several;
}

std::string gameFolder(const std::string& real, std::string& engineFolder) {
    engineFolder = real;
    for (char& c : engineFolder)
        if (c == '/') c = '\\';
    // A drive's root: the engine puts '\' before each name itself.
    if (engineFolder.size() == 3 && engineFolder[1] == ':') engineFolder.pop_back();
    return std::string();
}

// Blocks this large come straight from the system and go back to it when freed.
void returnLargeBlocksToSystem() {}

}  // namespace file_paths
