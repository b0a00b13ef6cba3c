// The validator's name rules: one name, and the names of all entries against each other.
#pragma once

#include <cstddef>

#include "format/package.h"

namespace package {

// Two entries for one file (names equal but for case) or a file that is also a folder of
// another entry: the installer would apply both to one place. n log n over the names; on a
// clash `offset` is the later entry's name. May throw std::bad_alloc.
const char* nameClash(const Index& index, std::size_t& offset);

}  // namespace package
