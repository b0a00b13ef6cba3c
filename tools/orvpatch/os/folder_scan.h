// Lists a game folder: every regular file and folder below it, by path relative to it.
// Symbolic links and special files are refused: the package can describe neither.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FolderListing {
    struct File {
        std::string relative;  // '/' between folder names
        std::uint64_t size;
    };
    std::vector<File> files;  // in byte order of `relative`
    std::vector<std::string> folders;  // in byte order
};

// False with `error` naming the path at fault when something below `root` is a link or a
// special file, or cannot be read.
bool scanFolder(const std::string& root, FolderListing& listing, std::string& error);
