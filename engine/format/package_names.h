// The validator's name rules: one name, and the names of all entries against each other.
#pragma once

#include <cstddef>

#include "format/package.h"

namespace package {

// Two names for one file, as Windows compares them (letters folded).
bool sameName(const char* a, const char* b);
// Names in the order the name rules sort them: letters folded, and the folder separator
// before every other byte, so that a name comes right before the names inside it as a folder.
int compareNames(const char* a, const char* b);

// Two entries for one file or folder (names equal but for case) or an entry other than a
// folder entry that is also a folder of another entry: the installer would apply both to one
// place, or make a folder through a file; on a clash `offset` is the
// later entry's name. Then a source-delta entry whose source an earlier entry names (it
// would read what that entry replaced, created or removed); `offset` is that source's name.
// n log n over the names. May throw std::bad_alloc.
const char* nameRules(const Index& index, std::size_t& offset);

}  // namespace package
