// The folders on a game file's path on POSIX: walked one name at a time from the game folder
// with openat(O_NOFOLLOW | O_DIRECTORY), so that no link on the way is followed however the
// folder changes meanwhile; made with mkdirat, removed with unlinkat, and each change synced
// with its folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "io/folders.h"
#include "io/posix_path.h"

namespace platform {

namespace {

enum class Step { opened, missing, notAFolder, link, failed };

// The folder `name` inside `parent`, opened without following a link.
Step openChild(int parent, const std::string& name, int& child) {
    child = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) return Step::opened;
    struct stat status;
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Step::missing : Step::failed;
    if (S_ISLNK(status.st_mode)) return Step::link;
    if (!S_ISDIR(status.st_mode)) return Step::notAFolder;
    return Step::failed;
}

// A walk down the path's folders, holding the deepest one reached open.
class Walk {
public:
    Walk(const char* path, std::size_t rootLength) : path_(path), length_(std::strlen(path)), at_(rootLength) {
        // A name below the game folder: '\' and at least one character.
        if (length_ > at_ + 1 && path_[at_] == '\\')
            folder_ = ::open(posixPath(std::string(path, rootLength)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Walk() {
        if (folder_ >= 0) ::close(folder_);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // The game folder opened (and the path names something below it).
    bool rootOpened() const { return folder_ >= 0; }
    int folder() const { return folder_; }
    // Whether the next name is the last, where it ends, and the name itself.
    bool atLastName() const { return std::memchr(path_ + at_ + 1, '\\', length_ - at_ - 1) == nullptr; }
    std::size_t nextEnd() const {
        const void* slash = std::memchr(path_ + at_ + 1, '\\', length_ - at_ - 1);
        return slash ? static_cast<std::size_t>(static_cast<const char*>(slash) - path_) : length_;
    }
    std::string nextName() const {
        return posixPath(std::string(path_ + at_ + 1, nextEnd() - at_ - 1));
    }
    // Into the next folder; `opened` or why not.
    Step descend(bool create) {
        const std::string name = nextName();
        int child = -1;
        Step step = openChild(folder_, name, child);
        if (step == Step::missing && create) {
            if (::mkdirat(folder_, name.c_str(), 0777) != 0 && errno != EEXIST) return Step::failed;
            ::fsync(folder_);
            step = openChild(folder_, name, child);
            if (step == Step::missing) step = Step::failed;
        }
        if (step != Step::opened) return step;
        ::close(folder_);
        folder_ = child;
        at_ = nextEnd();
        return step;
    }

private:
    const char* path_;
    std::size_t length_;
    std::size_t at_;  // end of the folder held open
    int folder_ = -1;
};

FolderState stateOf(Step step) {
    switch (step) {
    case Step::opened:
        return FolderState::ready;
    case Step::missing:
        return FolderState::missing;
    case Step::notAFolder:
        return FolderState::notAFolder;
    case Step::link:
        return FolderState::link;
    default:
        return FolderState::failed;
    }
}

// Through every folder of the path but its last name: `opened` when all are there, else the
// step that stopped it, with `at` naming that folder.
Step descendToLastName(Walk& walk, std::size_t rootLength, std::size_t& at, bool create) {
    at = rootLength;
    if (!walk.rootOpened()) return Step::failed;
    while (!walk.atLastName()) {
        at = walk.nextEnd();
        const Step step = walk.descend(create);
        if (step != Step::opened) return step;
    }
    return Step::opened;
}

}  // namespace

FolderState walkFolders(const char* path, std::size_t rootLength, std::size_t& at, bool create) {
    Walk walk(path, rootLength);
    const Step step = descendToLastName(walk, rootLength, at, create);
    // A missing folder can be made when the one above takes new names.
    if (step == Step::missing && ::faccessat(walk.folder(), ".", W_OK | X_OK, 0) != 0) return FolderState::failed;
    return stateOf(step);
}

bool folderTakesChanges(const char* path, std::size_t rootLength) {
    Walk walk(path, rootLength);
    std::size_t at = 0;
    return descendToLastName(walk, rootLength, at, false) == Step::opened &&
           ::faccessat(walk.folder(), ".", W_OK | X_OK, 0) == 0;
}

MadeFolder makeFolder(const char* path) {
    const std::string converted = posixPath(path);
    if (::mkdir(converted.c_str(), 0777) == 0) return MadeFolder::made;
    if (errno != EEXIST) return MadeFolder::failed;
    struct stat status;
    if (::lstat(converted.c_str(), &status) != 0) return MadeFolder::failed;
    if (S_ISLNK(status.st_mode)) return MadeFolder::link;
    return S_ISDIR(status.st_mode) ? MadeFolder::found : MadeFolder::notAFolder;
}

Removal removeName(const char* path, std::size_t rootLength, std::size_t& at, bool folder) {
    Walk walk(path, rootLength);
    switch (descendToLastName(walk, rootLength, at, false)) {
    case Step::opened:
        break;
    case Step::missing:
    case Step::notAFolder:  // a file where a folder was: nothing of the old version is left there
        return Removal::missing;
    case Step::link:
        return Removal::link;
    default:
        return Removal::failed;
    }
    at = walk.nextEnd();
    const std::string name = walk.nextName();
    struct stat status;
    if (::fstatat(walk.folder(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Removal::missing : Removal::failed;
    if (S_ISLNK(status.st_mode)) return Removal::link;
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) return Removal::notAFile;
    if (::unlinkat(walk.folder(), name.c_str(), folder ? AT_REMOVEDIR : 0) != 0) {
        if (errno == ENOENT) return Removal::missing;
        return folder && (errno == ENOTEMPTY || errno == EEXIST) ? Removal::notEmpty : Removal::failed;
    }
    // The removal reaches the disk with its folder.
    ::fsync(walk.folder());
    return Removal::removed;
}

}  // namespace platform
