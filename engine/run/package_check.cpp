// PackageCheck: PackageScan's pieces in the run's steps; the progress line says how far the
// check is.
#include "run/package_check.h"

#include "format/text_format.h"
#include "run/messages.h"

void PackageCheck::want(bool hasCrc, std::uint32_t crc) {
    wanted_ = true;
    passed_ = false;
    failed_ = false;
    hasCrc_ = hasCrc;
    expected_ = crc;
    scan_.reset(hasCrc, crc);
}

Outcome PackageCheck::fail(RunState& run) {
    // Nothing is reused from a package that failed: a later run checks it all again.
    want(hasCrc_, expected_);
    failed_ = true;
    run.report(Fault::packageDamaged, "");
    return Outcome::failed;
}

Outcome PackageCheck::next(RunState& run, std::uint64_t& spent) {
    const std::uint64_t size = run.bytes.size();
    // The sum is the first half of the line's scale where there is one, the streams the rest.
    const std::uint64_t count = run.index.streamCount();
    const unsigned streamShare = hasCrc_ ? 50 : 100;
    unsigned percent =
        static_cast<unsigned>(100 - streamShare + (count == 0 ? 0 : scan_.stream() * streamShare / count));
    if (scan_.sumDue() && scan_.summed() < size) percent = static_cast<unsigned>(scan_.summed() * 50 / size);
    run.packagePercent = static_cast<int>(percent);
    switch (scan_.next(run.bytes, run.index, run.limits.chunkBytes, spent)) {
    case PackageScan::State::running:
        return Outcome::goOn;
    case PackageScan::State::passed:
        passed_ = true;
        return Outcome::goOn;
    case PackageScan::State::noMemory: {
        // The failure names the check, as the line does.
        char label[64];
        formatText<messages::kPackageData>(label, sizeof label, percent);
        return run.fail(Fault::noMemory, label);
    }
    case PackageScan::State::failed:
        break;
    }
    return fail(run);
}
