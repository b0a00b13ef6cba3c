// The replacement records of a diff entry: which stretches of the new file to store so that
// the old file's content plus the records gives the new file, with the smallest payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder/package_writer.h"

namespace diff {

// Differing stretches in ascending order, merged across unchanged gaps shorter than a
// record header (merging is then cheaper than a second header), plus the tail that a growing
// file adds. Never a zero-length run. Compares a machine word or more per step.
std::vector<package::RecordRange> computeRuns(const unsigned char* oldData, std::uint32_t oldSize,
                                              const unsigned char* newData, std::uint32_t newSize);

// Payload bytes the runs take as records.
std::uint64_t payloadSize(const std::vector<package::RecordRange>& runs);

}  // namespace diff
