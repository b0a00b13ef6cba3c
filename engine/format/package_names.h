// The validator's name rules: one name, and the names of all entries against each other.
#pragma once

#include <cstddef>

#include "format/package.h"

namespace package {

// Two names for one file, as Windows compares them (letters folded).
bool sameName(const char* a, const char* b);

// Two entries for one file (names equal but for case) or a file that is also a folder of
// another entry: the installer would apply both to one place; on a clash `offset` is the
// later entry's name. Then a source-delta entry whose source an earlier entry names (it
// would read what that entry replaced, created or removed); `offset` is that source's name.
// n log n over the names. May throw std::bad_alloc.
const char* nameRules(const Index& index, std::size_t& offset);

}  // namespace package
