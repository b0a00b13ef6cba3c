// A spill file in $TMPDIR (else /tmp), unlinked as soon as it is made.
#include "os/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

SpillFile::~SpillFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool SpillFile::create(std::string& error) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/orvpatch-spill-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot make a temporary file in " + pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
        return false;
    }
    ::unlink(name.data());
    handle_ = fd;
    return true;
}

bool SpillFile::append(const unsigned char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t n = ::pwrite(static_cast<int>(handle_), data, size, static_cast<off_t>(size_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("cannot write a temporary file: ") + (n < 0 ? std::strerror(errno) : "nothing written");
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        size_ += static_cast<std::uint64_t>(n);
    }
    return true;
}
