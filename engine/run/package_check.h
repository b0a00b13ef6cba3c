// PackageCheck: the deep part of a package validated only to its entries (the installer's,
// where no thread can be had for PackageCheckThread), done by verification before it looks at
// a game file: the package's checksum summed and every delta stream decoded whole, a bounded
// piece per call; once passed, it is not repeated.
#pragma once

#include <cstdint>

#include "check/package_scan.h"
#include "run/run_state.h"

class PackageCheck {
public:
    // With `hasCrc` the whole package must sum to `crc` too.
    void want(bool hasCrc, std::uint32_t crc);
    bool due() const { return wanted_ && !passed_; }
    // The last run stopped because the package is damaged.
    bool failed() const { return failed_; }
    // One piece: a chunk of the sum or one stream; `failed` with its event queued.
    Outcome next(RunState& run, std::uint64_t& spent);

private:
    Outcome fail(RunState& run);

    bool wanted_ = false;
    bool passed_ = false;
    bool failed_ = false;
    bool hasCrc_ = false;
    std::uint32_t expected_ = 0;
    PackageScan scan_;
};
