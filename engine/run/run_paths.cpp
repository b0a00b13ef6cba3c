// run_paths: joining the game folder and an entry's name within the 255 characters of a
// path, and naming the temporary files and folders.
#include "run/run_paths.h"

#include <cstdio>
#include <cstring>

namespace run_paths {

bool keepFolder(const char* text, char (&out)[kPathCapacity]) {
    const std::size_t length = std::strlen(text);
    // The longest accepted text and its terminator fill `out` exactly, so the copy needs no
    // further check.
    if (length > package::kMaxPathLength) return false;
    std::memcpy(out, text, length + 1);
    if (length > 0 && out[length - 1] == '\\') out[length - 1] = '\0';
    return true;
}

bool join(const char* folder, const char* name, char (&out)[kPathCapacity]) {
    const std::size_t folderLength = std::strlen(folder);
    const std::size_t nameLength = std::strlen(name);
    const bool fits = folderLength + nameLength <= package::kMaxPathLength;
    // `folder` must itself be within kMaxPathLength, or this subtraction wraps. No separator is
    // added, so `name` has to bring its own backslash after a folder kept by keepFolder.
    const std::size_t kept = fits ? nameLength : package::kMaxPathLength - folderLength;
    std::memcpy(out, folder, folderLength);
    std::memcpy(out + folderLength, name, kept);
    out[folderLength + kept] = '\0';
    return fits;
}

void besideFile(const char* path, char (&out)[kTempPathCapacity]) {
    std::snprintf(out, sizeof out, "%s%s", path, package::kTempSuffix);
}

bool inTempFolder(const char* path, char (&out)[kTempPathCapacity]) {
    out[0] = '\0';
    const char* slash = std::strrchr(path, '\\');
    const std::size_t length = std::strlen(path);
    constexpr std::size_t added = sizeof package::kTempSuffix;  // ".~pt" and its backslash
    if (!slash || static_cast<std::size_t>(slash - path) + added > kMaxMadeFolderLength ||
        length + added > kMaxWindowsPathLength)
        return false;
    const int folderLength = static_cast<int>(slash - path);
    std::snprintf(out, sizeof out, "%.*s\\%s%s", folderLength, path, package::kTempSuffix, slash);
    return true;
}

void temporary(const char* path, bool inFolders, char (&out)[kTempPathCapacity]) {
    if (!inFolders || !inTempFolder(path, out)) besideFile(path, out);
}

bool tempFolderOf(const char* folder, char (&out)[kTempPathCapacity]) {
    out[0] = '\0';
    if (std::strlen(folder) + sizeof package::kTempSuffix > kMaxMadeFolderLength) return false;
    std::snprintf(out, sizeof out, "%s\\%s", folder, package::kTempSuffix);
    return true;
}

void folderOf(const char* path, char (&out)[kPathCapacity]) {
    const char* last = std::strrchr(path, '\\');
    // The backslash itself is left out, and a path without one gives an empty folder.
    const std::size_t length = last ? static_cast<std::size_t>(last - path) : 0;
    std::memcpy(out, path, length);
    out[length] = '\0';
}

void folderProbe(const char* folder, const char* tempFolder, char (&out)[kTempPathCapacity]) {
    std::snprintf(out, sizeof out, "%s\\%s", tempFolder ? tempFolder : folder, package::kTempSuffix);
}

}  // namespace run_paths
