// Plain reads of an input file with pread.
#include "os/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Opens one regular file, keeps its descriptor and its size at that moment, and reads from it by
// offset with pread, which leaves the descriptor's file position alone. The members are set only
// once every check has passed, so a failed open leaves the object closed.
bool InputFile::open(const std::string& path, std::string& error) {
    close();
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, so the S_ISREG test
    // below gets to refuse it.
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

bool InputFile::read(std::uint64_t offset, unsigned char* out, std::size_t length, std::string& error) const {
    while (length > 0) {
        const ssize_t got = ::pread(static_cast<int>(handle_), out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        // pread may return fewer bytes than asked, and the loop goes on; zero means the file's
        // end.
        if (got == 0) {
            error = "the file shrank while it was being read";
            return false;
        }
        out += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}
