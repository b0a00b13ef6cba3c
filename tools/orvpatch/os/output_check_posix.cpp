// Output path checks by lstat/stat: renaming over a device, a pipe or a link would replace
// it with a regular file, and writing over an input would destroy what is being read.
#include "os/output_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace output_check {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

}  // namespace

std::string fault(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat info;
    if (::lstat(output.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::string();
        return std::string("cannot be examined: ") + std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode))
        return std::string("is ") + kindOf(info.st_mode) + ", not a regular file; nothing was written";
    for (const std::string& input : inputs) {
        struct stat in;
        if (::stat(input.c_str(), &in) == 0 && in.st_dev == info.st_dev && in.st_ino == info.st_ino)
            return "is the input " + input + " itself; an output must not replace what it is made from";
    }
    return std::string();
}

}  // namespace output_check
