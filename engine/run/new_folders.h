// The folders the new version has, which no removal may take away however empty it leaves
// them: every folder entry's own, and every folder on the way of an entry that is not a
// removal. Worked out from the validated index when the first removal asks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/package.h"
#include "run/work_buffer.h"

class NewFolders {
public:
    // Whether the folder named by the first `length` characters of `name` (a name as the
    // package stores them, from its leading backslash) is one of them. When the memory for
    // the list cannot be had every folder counts as one: an empty folder stays, never one
    // of the new version goes.
    bool has(const package::Index& index, const char* name, std::size_t length);

private:
    bool sorted(const package::Index& index);
    std::uint32_t at(std::size_t i) const;

    // The entries that are no removals, in the order of their names.
    WorkBuffer order_{0};
    std::size_t count_ = 0;
    bool made_ = false;
    bool failed_ = false;
};
