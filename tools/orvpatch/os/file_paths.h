// What the commands ask the file system about paths: a folder's real path, the folder a file
// path lies in, whether a file has other names, and how a game folder reaches the engine.
// POSIX: file_paths_posix.cpp; Windows: file_paths_win32.cpp.
#pragma once

#include <string>

namespace file_paths {

enum class Folder { found, notAFolder, unresolved };

// The absolute path of the folder `path` with its links resolved, '/' between names.
Folder realFolder(const std::string& path, std::string& real);

// The folder that the file path `file` lies in ("." when it names none).
std::string parentOf(const std::string& file);

// True when the existing file `path` has other names too (hard links).
bool hasOtherNames(const std::string& path);

// The real folder `real` as the engine's paths spell it (still UTF-8) in `engineFolder`;
// the result is empty, or why this folder cannot be a game folder here.
std::string gameFolder(const std::string& real, std::string& engineFolder);

// The C library's allocator gives large blocks (the delta decoder's dictionaries) back to
// the system after each file.
void returnLargeBlocksToSystem();

}  // namespace file_paths
