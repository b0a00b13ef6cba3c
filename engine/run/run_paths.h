// The run's paths: the game folder as it is kept, a game file's full path, and the
// temporary file written beside it.
#pragma once

#include <cstddef>

#include "format/package.h"

namespace run_paths {

constexpr std::size_t kPathCapacity = package::kMaxPathLength + 1;
constexpr std::size_t kTempPathCapacity = kPathCapacity + sizeof package::kTempSuffix;

// The folder text without one trailing backslash; false, with `out` untouched, for a text
// longer than kMaxPathLength.
bool keepFolder(const char* text, char (&out)[kPathCapacity]);
// `folder` followed by `name`; false when that is longer than kMaxPathLength, and then
// `out` keeps its first kMaxPathLength characters, for the messages only.
bool join(const char* folder, const char* name, char (&out)[kPathCapacity]);
// The temporary file beside `path`.
void temporary(const char* path, char (&out)[kTempPathCapacity]);
// The folder `path` lies in: all before its last backslash.
void folderOf(const char* path, char (&out)[kPathCapacity]);
// The file verification makes and removes in `folder` to see that it takes new files: the
// temporary suffix alone, a name no entry can have.
void folderProbe(const char* folder, char (&out)[kTempPathCapacity]);

}  // namespace run_paths
