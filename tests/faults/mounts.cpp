// Mounts and file attributes for the root-only fault tests.
#include "mounts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Returns false so that a caller can report and leave in one statement; it reads errno, so call it
// before anything else can change that.
bool failed(const char* what, std::string& why) {
    why = std::string(what) + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool mountTmpfs(const std::string& folder, std::size_t bytes, std::string& why) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return failed("mount tmpfs", why);
    return true;
}

bool resizeTmpfs(const std::string& folder, std::size_t bytes, std::string& why) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT, options.c_str()) != 0) return failed("remount tmpfs", why);
    return true;
}

bool bindReadOnly(const std::string& folder, std::string& why) {
    // Binding the folder onto itself makes it a mount point of its own, so the read-only flag
    // below leaves the rest of the file system writable.
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return failed("bind mount", why);
    // A plain bind ignores MS_RDONLY, hence this second call.
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // Records the reason before unmount can overwrite errno.
        failed("remount read-only", why);
        unmount(folder);
        return false;
    }
    return true;
}

// Detaches at once even if files there are still open.
void unmount(const std::string& folder) { ::umount2(folder.c_str(), MNT_DETACH); }

bool setImmutable(const std::string& file, bool immutable, std::string& why) {
    // Read-only, since an immutable file cannot be opened for writing, even to clear the flag.
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return failed("open", why);
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes one bit and keeps the file's other attributes.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!done) failed("chattr", why);
    ::close(fd);
    return done;
}
