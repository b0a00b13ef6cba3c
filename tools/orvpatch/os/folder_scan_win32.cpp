// Folder listing with FindFirstFileExW on full "\\?\" paths; reparse points (symbolic
// links, junctions) are refused and never followed.
#include "os/folder_scan.h"

#include <algorithm>

#include "os/wide_path_win32.h"

namespace {

// A path as the messages show it: '\\' between all its folders, also where the user typed '/'.
std::string joined(const std::string& root, const std::string& relative) {
    // Root "D:/game" and relative "data/a" give "D:\game\data\a".
    std::string path = root;
    if (!relative.empty()) {
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
        path += relative;
    }
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// `rootWide` serves the system calls and `root` the messages; `relative` is extended for both,
// with '/' between names. Subfolders are visited by recursion after this folder's own search is
// over.
bool scanInto(const std::wstring& rootWide, const std::string& root, const std::string& relative,
              FolderListing& listing, std::string& error) {
    const std::string here = joined(root, relative);
    std::wstring pattern = rootWide;
    std::wstring relativeWide;
    wide::fromUtf8(relative, relativeWide);
    // Windows does not turn '/' into '\' in a "\\?\" path, so it has to be done here.
    for (wchar_t& c : relativeWide)
        if (c == L'/') c = L'\\';
    // With root "\\?\C:\game" and relative "data/maps" the pattern becomes
    // "\\?\C:\game\data\maps\*".
    if (!relativeWide.empty()) pattern += L"\\" + relativeWide;
    pattern += L"\\*";
    WIN32_FIND_DATAW item;
    // This call already fills `item` with the first entry, hence the do-while below.
    // FindExInfoBasic leaves out the short 8.3 names, which nothing here uses.
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &item, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        error = here + ": cannot read folder: " + wide::errorText(GetLastError());
        return false;
    }
    std::vector<std::string> subfolders;
    bool ok = true;
    do {
        const std::wstring nameWide = item.cFileName;
        // In a do-while, continue goes to the condition, so FindNextFileW still moves on to the
        // next entry.
        if (nameWide == L"." || nameWide == L"..") continue;
        std::string name;
        if (!wide::toUtf8(nameWide.data(), nameWide.size(), name)) {
            error = joined(root, relative.empty() ? wide::toUtf8(nameWide) : relative + "/" + wide::toUtf8(nameWide)) +
                    ": the name is not valid Unicode";
            ok = false;
            break;
        }
        const std::string child = relative.empty() ? name : relative + "/" + name;
        const DWORD attributes = item.dwFileAttributes;
        // Tested before the directory attribute: a junction carries both, and would otherwise be
        // entered as a plain folder.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            error = joined(root, child) + ": is a symbolic link or junction; links are refused";
            ok = false;
            break;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            subfolders.push_back(child);
        } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
            error = joined(root, child) + ": is a device; only files and folders are allowed";
            ok = false;
            break;
        } else {
            // The size comes in two 32-bit halves; the high one is widened before the shift, so
            // high 1 and low 0 give 4294967296.
            const std::uint64_t size = static_cast<std::uint64_t>(item.nFileSizeHigh) << 32 | item.nFileSizeLow;
            listing.files.push_back(FolderListing::File{child, size});
        }
    } while (FindNextFileW(search, &item));
    // FindNextFileW returns false at the end and on failure alike. The error code is read before
    // FindClose, which could replace it; after a break `error` is already set and stays.
    if (ok) {
        const DWORD last = GetLastError();
        if (last != ERROR_NO_MORE_FILES) {
            error = here + ": cannot read folder: " + wide::errorText(last);
            ok = false;
        }
    }
    FindClose(search);
    for (const std::string& sub : subfolders) {
        if (!ok) break;
        listing.folders.push_back(sub);
        ok = scanInto(rootWide, root, sub, listing, error);
    }
    return ok;
}

}  // namespace

bool scanFolder(const std::string& root, FolderListing& listing, std::string& error) {
    listing = FolderListing{};
    std::wstring rootWide = wide::longPath(root);
    // An empty result means the path could not be converted; leaving here also keeps back() below
    // off an empty string.
    if (rootWide.empty()) {
        error = root + ": cannot read folder: the path is not valid";
        return false;
    }
    while (rootWide.back() == L'\\') rootWide.pop_back();  // "\\?\C:\" too: the names are joined with '\'
    if (!scanInto(rootWide, root, std::string(), listing, error)) return false;
    // The relative names are UTF-8 with '/' here too, so the same tree sorts as it does on POSIX.
    std::sort(listing.files.begin(), listing.files.end(),
              [](const FolderListing::File& a, const FolderListing::File& b) { return a.relative < b.relative; });
    std::sort(listing.folders.begin(), listing.folders.end());
    return true;
}
