// Folder listing with opendir/fstatat, links never followed.
#include "os/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// An empty `relative` stands for the root itself. A root that already ends in '/' gets no second
// one: "/" and "a" give "/a".
std::string joined(const std::string& root, const std::string& relative) {
    if (relative.empty()) return root;
    if (!root.empty() && root.back() == '/') return root + relative;
    return root + "/" + relative;
}

// Lists one folder, then calls itself for each subfolder; entries arrive in the order readdir
// gives them, and scanFolder sorts at the end. On false, `listing` keeps what was gathered up to
// the fault.
bool scanInto(const std::string& root, const std::string& relative, FolderListing& listing, std::string& error) {
    const std::string here = joined(root, relative);
    DIR* folder = ::opendir(here.c_str());
    if (!folder) {
        error = here + ": cannot read folder: " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> subfolders;
    bool ok = true;
    // readdir returns null both at the end and on an error, and only errno tells the two apart, so
    // it is cleared here and again after each entry.
    errno = 0;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        // Without AT_SYMLINK_NOFOLLOW the link's target would be described, and the S_ISLNK test
        // below could not match.
        if (::fstatat(::dirfd(folder), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            error = joined(root, child) + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (S_ISLNK(info.st_mode)) {
            error = joined(root, child) + ": is a symbolic link; links are refused";
            ok = false;
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            subfolders.push_back(child);
        } else if (S_ISREG(info.st_mode)) {
            listing.files.push_back(FolderListing::File{child, static_cast<std::uint64_t>(info.st_size)});
        } else {
            error = joined(root, child) +
                    ": is a special file (device, pipe or socket); only files and folders are allowed";
            ok = false;
            break;
        }
        errno = 0;
    }
    if (ok && errno != 0) {
        error = here + ": cannot read folder: " + std::strerror(errno);
        ok = false;
    }
    ::closedir(folder);
    // The folder is closed before its subfolders are entered, so a deep tree holds one directory
    // stream open at a time.
    for (const std::string& sub : subfolders) {
        if (!ok) break;
        listing.folders.push_back(sub);
        ok = scanInto(root, sub, listing, error);
    }
    return ok;
}

}  // namespace

bool scanFolder(const std::string& root, FolderListing& listing, std::string& error) {
    listing = FolderListing{};
    if (!scanInto(root, std::string(), listing, error)) return false;
    // Strings compare by unsigned bytes, so "a-b" comes before "a/b", and that before "a0".
    std::sort(listing.files.begin(), listing.files.end(),
              [](const FolderListing::File& a, const FolderListing::File& b) { return a.relative < b.relative; });
    std::sort(listing.folders.begin(), listing.folders.end());
    return true;
}
