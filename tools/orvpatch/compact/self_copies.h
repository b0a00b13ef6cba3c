// Far repeats inside a new file as self-copies (docs/package-format.md, codec 2's bit 6): a
// block index of the file itself finds stretches that come again farther back than the
// streams' zstd window reaches, and the payload copies them from the bytes already produced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/spill_file.h"

namespace delta {

// One repeat: `length` bytes at new offset `at` equal to those at `source`, at least `window`
// bytes before it and never overlapping it (source + length <= at).
struct SelfCopyFound {
    std::uint32_t at;
    std::uint32_t source;
    std::uint32_t length;
};

// Repeats of at least kMinSelfCopy bytes whose distance passes `window`, in new-file order and
// not overlapping one another. False when the index's memory cannot be had.
bool findSelfCopies(const unsigned char* fresh, std::uint64_t newSize, std::uint64_t window,
                    std::vector<SelfCopyFound>& found);
constexpr std::uint32_t kMinSelfCopy = 4096;

// For a new file (no old one) whose payload `payload` was written without self-copies: finds
// its far repeats and, when they cover enough, writes the payload again with self-copies (zstd
// at `level`, `threads` for its streams), kept in `payload` only when smaller and within
// `giveUpAbove`. The first payload is let go meanwhile, so that the build holds one of them:
// `writeFirst` writes it into `payload` (and its end into `tail`, where one is given) again
// when it stays. Files no larger than the window,
// or without far repeats, keep their payload as it was. False with `error` when the writing fails.
bool preferSelfCopies(const unsigned char* fresh, std::uint64_t newSize, unsigned threads, int level, std::uint32_t newCrc,
                      std::uint64_t giveUpAbove, std::vector<unsigned char>& payload, std::unique_ptr<SpillFile>* tail,
                      const std::function<bool()>& writeFirst, std::string& error);

}  // namespace delta
