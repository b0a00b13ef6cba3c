// The folders on a game file's path below the game folder: looked at before anything is
// written, created before a file is written into them, and removed once an update's removals
// leave them empty; and the removal of a game file itself. Nothing here goes through a link
// or reparse point, or above the game folder.
// Windows: folders_win32.cpp; elsewhere folders_posix.cpp. Paths are the engine's Windows
// paths in Windows-1251: the game folder's `rootLength` characters, then '\' and the names.
#pragma once

#include <cstddef>

namespace platform {

// What stands on the way to a file, from the game folder down to the file's own folder.
enum class FolderState {
    ready,       // every folder is there
    missing,     // from `at` on the folders are missing, and the folder above can take them
    notAFolder,  // a file (or anything else that is no folder) stands at `at`
    link,        // a link or reparse point stands at `at`; nothing goes through it
    failed,      // the folder at `at` cannot be created (or could not be: createFolders)
};

// The folders between the game folder and the file `path`, top down: looked at (nothing
// changes), or with `create` the missing ones made, stopping at the first that cannot be. On
// any result but `ready`, `at` is the length of the prefix of `path` that names the folder
// concerned (the path up to, not including, the backslash after it).
FolderState walkFolders(const char* path, std::size_t rootLength, std::size_t& at, bool create);

inline FolderState checkFolders(const char* path, std::size_t rootLength, std::size_t& at) {
    return walkFolders(path, rootLength, at, false);
}
inline FolderState createFolders(const char* path, std::size_t rootLength, std::size_t& at) {
    return walkFolders(path, rootLength, at, true);
}

// Whether the folder that holds `path` takes changes to its names, as a removal needs: POSIX
// asks for write and search rights on it (an immutable folder or one on a read-only mount has
// none, for root too); on Windows the file's own delete right answers, which opening it for
// writing checks.
bool folderTakesChanges(const char* path, std::size_t rootLength);

enum class Removal {
    removed,     // it was there and is gone
    missing,     // nothing was there (or a folder on its path is missing or is a file)
    notEmpty,    // a folder that still holds something: left as it is
    link,        // a link or reparse point stands at `at`: left as it is
    notAFile,    // removeGameFile: a folder or other non-file stands at the path
    failed,      // it is there and could not be removed
};

// Removes the game file `path`, or with `folder` the folder `path` if it is empty (one that
// still holds anything is kept); a link at its place or on its way is never removed or gone
// through (`at` names it, as it names the folder on the way that is missing).
Removal removeName(const char* path, std::size_t rootLength, std::size_t& at, bool folder);

// What making one folder whose parent is there gave: made now, or found there already as a
// plain folder; or what stands at its name instead (nothing is changed then).
enum class MadeFolder { made, found, notAFolder, link, failed };
MadeFolder makeFolder(const char* path);

inline Removal removeGameFile(const char* path, std::size_t rootLength, std::size_t& at) {
    return removeName(path, rootLength, at, false);
}
inline Removal removeEmptyFolder(const char* path, std::size_t rootLength, std::size_t& at) {
    return removeName(path, rootLength, at, true);
}

}  // namespace platform
