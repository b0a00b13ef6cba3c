// Path questions on POSIX: stat, realpath and link counts; mallopt for large blocks.
#include "os/file_paths.h"

#include <malloc.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace file_paths {

Folder realFolder(const std::string& path, std::string& real) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Folder::notAFolder;
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return Folder::unresolved;
    real = buffer;
    return Folder::found;
}

std::string parentOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
}

bool hasOtherNames(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && info.st_nlink >= 2;
}

std::string gameFolder(const std::string& real, std::string& engineFolder) {
    // The engine turns the package's '\' into '/': one inside a folder name would split it.
    if (real.find('\\') != std::string::npos)
        return "its path holds a backslash, which the package's names use between folders";
    engineFolder = real;
    return std::string();
}

void returnLargeBlocksToSystem() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

}  // namespace file_paths
