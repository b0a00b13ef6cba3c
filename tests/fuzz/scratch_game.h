// The small game folder that the patch-run fuzz target patches, and that its seed packages
// are made for: a few files in nested folders, one name with a blank, an empty file and an
// empty folder.
#pragma once

#include <string>
#include <vector>

namespace scratch_game {

struct File {
    std::string name;  // as a package names it: leading backslash, backslashes between folders
    std::vector<unsigned char> content;
};

std::vector<File> files();
// Folders as packages name them, parents before children.
std::vector<std::string> folders();

// Creates the folders and files under the existing folder `root`.
void populate(const std::string& root);

// `name` as a path under `root` on this system.
std::string pathOf(const std::string& root, const std::string& name);

}  // namespace scratch_game
