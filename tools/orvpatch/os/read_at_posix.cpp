// Positioned reads with pread, again after a signal.
#include "os/read_at.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

ReadAt readAt(std::intptr_t handle, std::uint64_t offset, unsigned char* out, std::size_t length, std::string& why) {
    while (length > 0) {
        const ssize_t got = ::pread(static_cast<int>(handle), out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::strerror(errno);
            return ReadAt::failed;
        }
        if (got == 0) return ReadAt::ended;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return ReadAt::done;
}
