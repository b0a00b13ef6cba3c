// The run's paths: the game folder as it is kept, a game file's full path, and the places of
// the temporary file its new content is written to.
#pragma once

#include <cstddef>

#include "format/package.h"

namespace run_paths {

constexpr std::size_t kPathCapacity = package::kMaxPathLength + 1;
// A temporary path: the game file's with `.~pt\` inserted or `.~pt` added, terminated.
constexpr std::size_t kTempPathCapacity = kPathCapacity + sizeof package::kTempSuffix;
// Windows' limits without long-path support: a folder that CreateDirectoryW makes stays
// within 248 characters, any other path within MAX_PATH's 259.
constexpr std::size_t kMaxMadeFolderLength = 248;
constexpr std::size_t kMaxWindowsPathLength = 259;

// The folder text without one trailing backslash; false, with `out` untouched, for a text
// longer than kMaxPathLength.
bool keepFolder(const char* text, char (&out)[kPathCapacity]);
// `folder` followed by `name`; false when that is longer than kMaxPathLength, and then
// `out` keeps its first kMaxPathLength characters, for the messages only.
bool join(const char* folder, const char* name, char (&out)[kPathCapacity]);
// The temporary file beside `path`: `<path>.~pt`, as every installer before the temporary
// folder wrote it.
void besideFile(const char* path, char (&out)[kTempPathCapacity]);
// The temporary file of `path` in its folder's temporary folder: `<folder>\.~pt\<name>`;
// false, with `out` empty, when that folder or path would pass Windows' limits.
bool inTempFolder(const char* path, char (&out)[kTempPathCapacity]);
// Where a run writes the new content of `path`: in its folder's temporary folder when
// `inFolders` and the path allows, beside it otherwise.
void temporary(const char* path, bool inFolders, char (&out)[kTempPathCapacity]);
// The temporary folder of `folder` (`<folder>\.~pt`); false when it would pass the limit of
// a folder made.
bool tempFolderOf(const char* folder, char (&out)[kTempPathCapacity]);
// The folder `path` lies in: all before its last backslash.
void folderOf(const char* path, char (&out)[kPathCapacity]);
// The file verification makes and removes to see that the temporary file can be made: in
// `tempFolder` when given (`<tempFolder>\.~pt`), else in `folder` (`<folder>\.~pt`); a name
// ending in the temporary suffix, which no entry can have.
void folderProbe(const char* folder, const char* tempFolder, char (&out)[kTempPathCapacity]);

}  // namespace run_paths
