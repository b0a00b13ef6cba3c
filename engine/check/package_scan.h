// PackageScan: the deep part of a package validated only to its entries, in resumable pieces:
// the package's sum (where it has one) a chunk at a time, then each delta stream a piece of
// its new bytes at a time. PackageCheck runs it in the run's steps, PackageCheckThread on a
// thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/delta_decoder.h"
#include "format/byte_source.h"
#include "format/package.h"

class PackageScan {
public:
    enum class State { running, passed, failed, noMemory };

    // From the start; with `hasCrc` the whole package must sum to `crc` too.
    void reset(bool hasCrc, std::uint32_t crc);
    // One piece of at most `piece` bytes: a chunk of the sum, a piece of one stream's new bytes,
    // or an entry without a stream passed over. `spent` grows by the bytes it took. noMemory:
    // no chunk for the sum could be had.
    State next(package::ByteSource& bytes, const package::Index& index, std::size_t piece, std::uint64_t& spent);

    // Once failed (or noMemory): why, in the validator's words (a delta stream's fault is the
    // text validation to the whole depth gives), and the package offset it names (a stream's:
    // its delta payload's start; the sum's: where its read failed, else 0).
    const char* fault() const { return fault_; }
    std::uint64_t faultOffset() const { return faultOffset_; }
    // Where it is: the sum still due and how much of it is done, the next entry to look at.
    bool sumDue() const { return sumDue_; }
    std::uint64_t summed() const { return summed_; }
    std::uint32_t stream() const { return stream_; }

private:
    State fail(State state, const char* why, std::uint64_t offset);

    bool sumDue_ = false;
    std::uint32_t expected_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t summed_ = 0;
    std::uint32_t stream_ = 0;
    bool decoding_ = false;  // the stream of entry stream_ is begun
    std::vector<unsigned char> chunk_;
    delta::Check decoder_;
    const char* fault_ = nullptr;
    std::uint64_t faultOffset_ = 0;
};
