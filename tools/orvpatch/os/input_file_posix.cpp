// An input file opened with open(2) and fstat, refusing links and anything but a regular file.
#include "os/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The new descriptor stays in a local until every check has passed, so each refusal closes it
// itself and leaves the object closed, with size 0.
bool InputFile::open(const std::string& path, std::string& error) {
    close();
    // O_NOFOLLOW refuses a link only as the path's last name; links among its folders are
    // followed. O_NONBLOCK keeps a FIFO without a writer from blocking here, before S_ISREG can
    // refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "is not a regular file";
        ::close(fd);
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

void InputFile::close() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    handle_ = kClosed;
    size_ = 0;
}
