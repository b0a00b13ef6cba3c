// folder_steps: the folder checks and changes of both passes, on the io seam's folders.h,
// each failure turned into the fault that names its path.
#include "run/folder_steps.h"

#include <cstring>

#include "io/folders.h"
#include "io/stream_file.h"
#include "run/run_events.h"

namespace folder_steps {

namespace {

void name(const char* path, std::size_t length, Named& named) {
    if (length >= sizeof named) length = sizeof named - 1;
    std::memcpy(named, path, length);
    named[length] = '\0';
}

// The fault of a folder on the way that is not what a file needs.
Fault folderFault(platform::FolderState state) {
    switch (state) {
    case platform::FolderState::ready:
    case platform::FolderState::missing:
        return Fault::none;
    case platform::FolderState::notAFolder:
        return Fault::fileWhereFolder;
    case platform::FolderState::link:
        return Fault::isLink;
    default:
        return Fault::cannotCreateFolder;
    }
}

}  // namespace

Fault checkForWriting(const char* path, std::size_t rootLength, Named& named) {
    std::size_t at = 0;
    const Fault fault = folderFault(platform::checkFolders(path, rootLength, at));
    if (fault != Fault::none) name(path, at, named);
    return fault;
}

Fault checkForReading(const char* path, std::size_t rootLength, Named& named) {
    std::size_t at = 0;
    const platform::FolderState state = platform::checkFolders(path, rootLength, at);
    if (state == platform::FolderState::link) {
        name(path, at, named);
        return Fault::isLink;
    }
    name(path, std::strlen(path), named);
    // A folder of its name missing or a file: the source is not there.
    if (state != platform::FolderState::ready) return Fault::cannotOpen;
    switch (platform::probeForWriting(path)) {
    case platform::PathKind::link:
        return Fault::isLink;
    case platform::PathKind::missing:
    case platform::PathKind::notAFile:
        return Fault::cannotOpen;
    default:
        return Fault::none;
    }
}

Fault makeForWriting(const char* path, std::size_t rootLength, Named& named) {
    std::size_t at = 0;
    const platform::FolderState state = platform::createFolders(path, rootLength, at);
    if (state == platform::FolderState::ready) return Fault::none;
    name(path, at, named);
    // Missing afterwards: it could not be made.
    return state == platform::FolderState::missing ? Fault::cannotCreateFolder : folderFault(state);
}

namespace {

// A path inside the folder `path`, so that the walks over a file's folders take in `path`
// itself; its last name is never looked at.
struct Inside {
    explicit Inside(const char* path) {
        const std::size_t length = std::strlen(path);
        std::memcpy(text, path, length);
        std::memcpy(text + length, "\\-", 3);
    }
    char text[sizeof(Named) + 2];
};

}  // namespace

Fault checkFolder(const char* path, std::size_t rootLength, Named& named) {
    return checkForWriting(Inside(path).text, rootLength, named);
}

Fault makeFolder(const char* path, std::size_t rootLength, Named& named) {
    return makeForWriting(Inside(path).text, rootLength, named);
}

bool foldersMissing(const char* path, std::size_t rootLength, bool isFolder) {
    std::size_t at = 0;
    return platform::checkFolders(isFolder ? Inside(path).text : path, rootLength, at) == platform::FolderState::missing;
}

RemovalCheck checkRemoval(const char* path, std::size_t rootLength, Named& named, Fault& message) {
    std::size_t at = 0;
    message = Fault::none;
    switch (platform::checkFolders(path, rootLength, at)) {
    case platform::FolderState::ready:
        break;
    case platform::FolderState::link:
        name(path, at, named);
        message = Fault::isLink;
        return RemovalCheck::refused;
    case platform::FolderState::failed:
        name(path, at, named);
        message = Fault::cannotOpen;
        return RemovalCheck::refused;
    default:
        // Its folder is not there, or is a file: nothing of the old version is left there.
        return RemovalCheck::gone;
    }
    name(path, std::strlen(path), named);
    switch (platform::probeForWriting(path)) {
    case platform::PathKind::missing:
    case platform::PathKind::notAFile:  // a folder of the user's own under the old file's name
        return RemovalCheck::gone;
    case platform::PathKind::link:
        message = Fault::isLink;
        return RemovalCheck::refused;
    case platform::PathKind::notWritable:
        message = Fault::cannotOpenForWriting;
        return RemovalCheck::refused;
    default:
        break;
    }
    if (!platform::folderTakesChanges(path, rootLength)) {
        message = Fault::cannotRemove;
        return RemovalCheck::refused;
    }
    return RemovalCheck::present;
}

Fault removeWithFolders(const char* path, std::size_t rootLength, KeepFolder keep, void* context,
                              Named& named) {
    std::size_t at = 0;
    switch (platform::removeGameFile(path, rootLength, at)) {
    case platform::Removal::removed:
    case platform::Removal::missing:
    case platform::Removal::notAFile:
        break;
    case platform::Removal::link:
        name(path, at, named);
        return Fault::isLink;
    default:
        name(path, std::strlen(path), named);
        return Fault::cannotRemove;
    }
    // The file's folders, deepest first, down to the first that something still fills.
    for (std::size_t end = std::strlen(path); end > rootLength;) {
        while (end > rootLength && path[end - 1] != '\\') --end;
        if (end <= rootLength + 1) break;  // the game folder itself stays
        --end;
        Named folder;
        name(path, end, folder);
        if (keep(context, folder)) break;
        const platform::Removal removed = platform::removeEmptyFolder(folder, rootLength, at);
        if (removed == platform::Removal::removed || removed == platform::Removal::missing) continue;
        if (removed != platform::Removal::failed) break;
        name(path, end, named);
        return Fault::cannotRemoveFolder;
    }
    return Fault::none;
}

}  // namespace folder_steps
