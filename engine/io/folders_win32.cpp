// The folders on a game file's path on Windows: each prefix below the game folder looked at
// with GetFileAttributesW, a reparse point (link, junction, mount point) never gone through;
// made with CreateDirectoryW, removed with DeleteFileW and RemoveDirectoryW. Whether a
// folder can take a new one is known only by trying, so the check makes the first missing
// folder and removes it again.
#include <windows.h>

#include <cstring>

#include "io/folders.h"
#include "io/win_path.h"

namespace platform {

namespace {

enum class Step { present, missing, notAFolder, link, failed };

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The first `length` characters of `path` for the wide API; false when they do not fit.
bool widePrefix(const char* path, std::size_t length, wchar_t (&out)[kWidePathCapacity]) {
    char narrow[kWidePathCapacity];
    if (length >= sizeof narrow) return false;
    std::memcpy(narrow, path, length);
    narrow[length] = '\0';
    return widePath(narrow, out);
}

// What stands at the prefix; `attributes` as found when something does.
Step look(const wchar_t* name, DWORD& attributes) {
    attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return isMissing(GetLastError()) ? Step::missing : Step::failed;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Step::link;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Step::notAFolder;
    return Step::present;
}

// Ends of the names below the game folder, one at a time.
class Names {
public:
    Names(const char* path, std::size_t rootLength) : path_(path), length_(std::strlen(path)), at_(rootLength) {
        valid_ = length_ > at_ + 1 && path_[at_] == '\\';
    }
    bool valid() const { return valid_; }
    bool atLastName() const { return std::memchr(path_ + at_ + 1, '\\', length_ - at_ - 1) == nullptr; }
    // Moves to the end of the next name and returns it.
    std::size_t next() {
        const void* slash = std::memchr(path_ + at_ + 1, '\\', length_ - at_ - 1);
        at_ = slash ? static_cast<std::size_t>(static_cast<const char*>(slash) - path_) : length_;
        return at_;
    }

private:
    const char* path_;
    std::size_t length_;
    std::size_t at_;
    bool valid_;
};

}  // namespace

FolderState walkFolders(const char* path, std::size_t rootLength, std::size_t& at, bool create) {
    Names names(path, rootLength);
    at = rootLength;
    if (!names.valid()) return FolderState::failed;
    while (!names.atLastName()) {
        at = names.next();
        wchar_t wide[kWidePathCapacity];
        if (!widePrefix(path, at, wide)) return FolderState::failed;
        DWORD attributes = 0;
        switch (look(wide, attributes)) {
        case Step::present:
            continue;
        case Step::notAFolder:
            return FolderState::notAFolder;
        case Step::link:
            return FolderState::link;
        case Step::failed:
            return FolderState::failed;
        case Step::missing:
            break;
        }
        const bool made = CreateDirectoryW(wide, nullptr) != 0;
        if (!made && GetLastError() != ERROR_ALREADY_EXISTS) return FolderState::failed;
        if (create) {
            // Made, or made meanwhile by someone else: it must be a plain folder now.
            if (look(wide, attributes) != Step::present) return FolderState::failed;
            continue;
        }
        if (made) RemoveDirectoryW(wide);
        return FolderState::missing;
    }
    return FolderState::ready;
}

bool folderTakesChanges(const char*, std::size_t) { return true; }

MadeFolder makeFolder(const char* path) {
    wchar_t wide[kWidePathCapacity];
    if (!widePath(path, wide)) return MadeFolder::failed;
    // Usually made at once: one call. Only a name already taken is looked at.
    if (CreateDirectoryW(wide, nullptr)) return MadeFolder::made;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return MadeFolder::failed;
    DWORD attributes = 0;
    switch (look(wide, attributes)) {
    case Step::present:
        return MadeFolder::found;
    case Step::link:
        return MadeFolder::link;
    case Step::notAFolder:
        return MadeFolder::notAFolder;
    default:
        return MadeFolder::failed;
    }
}

Removal removeName(const char* path, std::size_t rootLength, std::size_t& at, bool folder) {
    Names names(path, rootLength);
    at = rootLength;
    if (!names.valid()) return Removal::failed;
    wchar_t wide[kWidePathCapacity];
    DWORD attributes = 0;
    while (!names.atLastName()) {
        at = names.next();
        if (!widePrefix(path, at, wide)) return Removal::failed;
        switch (look(wide, attributes)) {
        case Step::present:
            continue;
        case Step::link:
            return Removal::link;
        case Step::failed:
            return Removal::failed;
        default:
            // A file where a folder was: nothing of the old version is left to remove there.
            return Removal::missing;
        }
    }
    at = names.next();
    if (!widePrefix(path, at, wide)) return Removal::failed;
    const Step step = look(wide, attributes);
    if (step == Step::missing) return Removal::missing;
    if (step == Step::failed) return Removal::failed;
    if (step == Step::link) return Removal::link;
    if ((step == Step::present) != folder) return Removal::notAFile;
    if (folder) {
        if (RemoveDirectoryW(wide)) return Removal::removed;
        const DWORD error = GetLastError();
        return error == ERROR_DIR_NOT_EMPTY ? Removal::notEmpty : isMissing(error) ? Removal::missing : Removal::failed;
    }
    if (DeleteFileW(wide)) return Removal::removed;
    return isMissing(GetLastError()) ? Removal::missing : Removal::failed;
}

}  // namespace platform
