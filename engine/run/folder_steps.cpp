// folder_steps: the folder checks and changes of both passes, on the io seam's folders.h,
// each failure turned into the message that names its path.
#include "run/folder_steps.h"

#include <cstring>

#include "io/folders.h"
#include "io/stream_file.h"
#include "run/messages.h"

namespace folder_steps {

namespace {

void name(const char* path, std::size_t length, Named& named) {
    if (length >= sizeof named) length = sizeof named - 1;
    std::memcpy(named, path, length);
    named[length] = '\0';
}

// The message for a folder on the way that is not what a file needs.
const char* folderFault(platform::FolderState state) {
    switch (state) {
    case platform::FolderState::ready:
    case platform::FolderState::missing:
        return nullptr;
    case platform::FolderState::notAFolder:
        return messages::kFileWhereFolder;
    case platform::FolderState::link:
        return messages::kIsLink;
    default:
        return messages::kCannotCreateFolder;
    }
}

}  // namespace

const char* checkForWriting(const char* path, std::size_t rootLength, Named& named) {
    std::size_t at = 0;
    const char* fault = folderFault(platform::checkFolders(path, rootLength, at));
    if (fault) name(path, at, named);
    return fault;
}

const char* checkForReading(const char* path, std::size_t rootLength, Named& named) {
    std::size_t at = 0;
    const platform::FolderState state = platform::checkFolders(path, rootLength, at);
    if (state == platform::FolderState::link) {
        name(path, at, named);
        return messages::kIsLink;
    }
    name(path, std::strlen(path), named);
    // A folder of its name missing or a file: the source is not there.
    if (state != platform::FolderState::ready) return messages::kCannotOpen;
    switch (platform::probeForWriting(path)) {
    case platform::PathKind::link:
        return messages::kIsLink;
    case platform::PathKind::missing:
    case platform::PathKind::notAFile:
        return messages::kCannotOpen;
    default:
        return nullptr;
    }
}

const char* makeForWriting(const char* path, std::size_t rootLength, Named& named) {
    std::size_t at = 0;
    const platform::FolderState state = platform::createFolders(path, rootLength, at);
    if (state == platform::FolderState::ready) return nullptr;
    name(path, at, named);
    // Missing afterwards: it could not be made.
    return state == platform::FolderState::missing ? messages::kCannotCreateFolder : folderFault(state);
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

const char* checkFolder(const char* path, std::size_t rootLength, Named& named) {
    return checkForWriting(Inside(path).text, rootLength, named);
}

const char* makeFolder(const char* path, std::size_t rootLength, Named& named) {
    return makeForWriting(Inside(path).text, rootLength, named);
}

bool foldersMissing(const char* path, std::size_t rootLength, bool isFolder) {
    std::size_t at = 0;
    return platform::checkFolders(isFolder ? Inside(path).text : path, rootLength, at) == platform::FolderState::missing;
}

RemovalCheck checkRemoval(const char* path, std::size_t rootLength, Named& named, const char*& message) {
    std::size_t at = 0;
    message = nullptr;
    switch (platform::checkFolders(path, rootLength, at)) {
    case platform::FolderState::ready:
        break;
    case platform::FolderState::link:
        name(path, at, named);
        message = messages::kIsLink;
        return RemovalCheck::refused;
    case platform::FolderState::failed:
        name(path, at, named);
        message = messages::kCannotOpen;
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
        message = messages::kIsLink;
        return RemovalCheck::refused;
    case platform::PathKind::notWritable:
        message = messages::kCannotOpenForWriting;
        return RemovalCheck::refused;
    default:
        break;
    }
    if (!platform::folderTakesChanges(path, rootLength)) {
        message = messages::kCannotRemove;
        return RemovalCheck::refused;
    }
    return RemovalCheck::present;
}

const char* removeWithFolders(const char* path, std::size_t rootLength, KeepFolder keep, void* context,
                              Named& named) {
    std::size_t at = 0;
    switch (platform::removeGameFile(path, rootLength, at)) {
    case platform::Removal::removed:
    case platform::Removal::missing:
    case platform::Removal::notAFile:
        break;
    case platform::Removal::link:
        name(path, at, named);
        return messages::kIsLink;
    default:
        name(path, std::strlen(path), named);
        return messages::kCannotRemove;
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
        return messages::kCannotRemoveFolder;
    }
    return nullptr;
}

}  // namespace folder_steps
