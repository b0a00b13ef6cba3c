// What the passes do about the folders on an entry's path and about a removal entry's file:
// the checks verification makes before anything is written, the folders made before a file is
// written, and the removal of a file with the folders it leaves empty. Each answer that is
// not a success is the fault to report with `named`, the path it concerns.
#pragma once

#include <cstddef>

#include "run/run_events.h"

namespace folder_steps {

// A path of the engine's, terminated; as long as currentPath.
using Named = char[256];

// Verification of an entry that writes its file: the folders that are there are plain
// folders, and the missing ones can be made. Fault::none when so.
Fault checkForWriting(const char* path, std::size_t rootLength, Named& named);

// Verification of a file that is only read (a source-delta entry's source): no link on its way
// or at its name, and a file there. Fault::none when so.
Fault checkForReading(const char* path, std::size_t rootLength, Named& named);

// The patch pass, before the file is written: the missing folders made. Fault::none when all
// are there.
Fault makeForWriting(const char* path, std::size_t rootLength, Named& named);

// A folder entry: the folder `path` itself and those above it, looked at (verification) or
// made where missing (the patch pass), as a file's folders are; a folder already there is
// fine, a file at its name is not. Fault::none when so.
Fault checkFolder(const char* path, std::size_t rootLength, Named& named);
Fault makeFolder(const char* path, std::size_t rootLength, Named& named);
// Whether a folder the entry needs is missing: on the way of the file `path`, or with
// `isFolder` the folder `path` too.
bool foldersMissing(const char* path, std::size_t rootLength, bool isFolder);

// Verification of a removal: whether a file is there to check (its size and CRC, like a diff
// entry's). `gone` needs no question: the removal is done already.
enum class RemovalCheck { present, gone, refused };
RemovalCheck checkRemoval(const char* path, std::size_t rootLength, Named& named, Fault& message);

// The patch pass of a removal: the file goes (it may be gone already), then each folder of its
// path, deepest first, that is empty afterwards; the first that still holds anything, or that
// `keep` keeps (a folder of the new version; given the folder's path), stays, and so do the
// folders above it. Fault::none when done.
using KeepFolder = bool (*)(void* context, const char* folder);
Fault removeWithFolders(const char* path, std::size_t rootLength, KeepFolder keep, void* context, Named& named);

}  // namespace folder_steps
