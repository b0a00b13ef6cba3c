// The order of a package's entries when some read another file of the old version: each
// before the entry that replaces that file, otherwise as given. Files that read each other in
// a cycle (two that swap content) cannot all come first: one of each cycle, the smallest, is
// to be stored without its source.
#pragma once

#include <cstdint>
#include <vector>

namespace entry_order {

// reads[i]: the entry (index into the given order) that replaces the file entry i reads, or
// -1. sizes[i]: what entry i costs to store without its source, to choose the one of a cycle.
struct Order {
    std::vector<std::size_t> order;  // indexes, in the order to write
    std::vector<char> dropped;  // per entry: 1 where its source must be left out
};

Order arrange(const std::vector<std::int64_t>& reads, const std::vector<std::uint64_t>& sizes);

}  // namespace entry_order
