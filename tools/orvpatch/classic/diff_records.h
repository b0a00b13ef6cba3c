// The replacement records of a diff entry: which stretches of the new file to store so that
// the old file's content plus the records gives the new file, with the smallest payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/package_writer.h"

namespace diff {

// Differing stretches in ascending order, merged across unchanged gaps shorter than a
// record header (merging is then cheaper than a second header), plus the tail that a growing
// file adds. Never a zero-length run. Compares a machine word or more per step.
std::vector<package::RecordRange> computeRuns(const unsigned char* oldData, std::uint32_t oldSize,
                                              const unsigned char* newData, std::uint32_t newSize);

// The same runs from files read in pieces: the common part of both files is fed in order, in
// pieces of any size, and finish() adds the growing tail. Gives what computeRuns gives.
class RunFinder {
public:
    // `length` bytes of each file, at the offset where the last piece ended.
    void feed(const unsigned char* oldPiece, const unsigned char* newPiece, std::size_t length);
    std::vector<package::RecordRange> finish(std::uint32_t oldSize, std::uint32_t newSize);

private:
    std::vector<package::RecordRange> runs_;
    std::uint32_t at_ = 0;
};

// Payload bytes the runs take as records.
std::uint64_t payloadSize(const std::vector<package::RecordRange>& runs);

}  // namespace diff
