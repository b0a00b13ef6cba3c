// The build's reads of OLD_DIR and NEW_DIR files: in pieces of 1 MiB with plain reads, so that
// memory does not grow with the files. Compares a pair into its records and the old file's
// CRC-32, and copies stretches of a new file into the package.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/package_writer.h"
#include "os/atomic_output_file.h"
#include "os/input_file.h"

namespace input_pair {

struct Comparison {
    std::vector<package::RecordRange> runs;
    std::uint32_t oldCrc = 0;
    std::uint32_t newCrc = 0;
};

// Reads both files whole: the records over the part both have, and each file's CRC-32. False
// with `error` naming the file at fault.
bool compare(InputFile& oldFile, const std::string& oldPath, InputFile& newFile, const std::string& newPath,
             Comparison& result, std::string& error);

// The CRC-32 of a whole file (one only OLD has, which the update removes).
bool crcOf(InputFile& file, const std::string& path, std::uint32_t& crc, std::string& error);

// Writes an entry's payload to the package through one buffer: record headers, and stretches
// of a new file read in pieces. Errors name the input or the package (`outPath`).
class PayloadCopier {
public:
    PayloadCopier(AtomicOutputFile& out, std::string outPath) : out_(out), outPath_(std::move(outPath)) {}
    bool put(const unsigned char* bytes, std::size_t size, std::string& error);
    bool copy(InputFile& file, const std::string& path, std::uint64_t offset, std::uint64_t length,
              std::string& error);
    // The CRC-32 of everything copy() took, in order: a whole file's when it copied one.
    std::uint32_t copiedCrc() const { return copiedCrc_; }
    // Writes what is buffered.
    bool finish(std::string& error);

private:
    AtomicOutputFile& out_;
    const std::string outPath_;
    std::vector<unsigned char> buffer_;
    std::size_t used_ = 0;
    std::uint32_t copiedCrc_ = 0;
};

}  // namespace input_pair
