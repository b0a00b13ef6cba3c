// Content-defined samples of a file's 64-byte blocks: a rolling (gear) hash over every
// offset, a block sampled where its hash's top bits are zero, so that equal content gives the
// same samples wherever it lies in whichever file. A piece of a file is sampled on its own
// (a fixed cut, whatever the threads), with the same hashes as the whole file would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace block_samples {

// The rolling hash covers this many bytes before an offset.
constexpr std::size_t kWindow = 64;

struct Settings {
    unsigned gapBits = 8;  // a block in 2^gapBits on average is sampled
    std::size_t minDistance = 64;  // between two samples of a piece (runs of one byte, repeats)
};

// The sample gap for folders of `totalBytes`, so that about `maxSamples` are taken in all.
Settings settingsFor(std::uint64_t totalBytes, std::uint64_t maxSamples);

struct Piece {
    std::vector<std::uint32_t> keys;  // a hash of each sampled block, in file order
    std::uint64_t identity = 0;  // sums to a hash of the whole file over its pieces
};

// Samples bytes [warm, size) of `data`, whose first `warm` bytes (at most kWindow - 1) only
// prime the hash: the bytes before the piece in its file.
void sample(const unsigned char* data, std::size_t warm, std::size_t size, const Settings& settings, Piece& out);

}  // namespace block_samples
