// PackageCheck: the package's sum a chunk at a time, then each delta stream a piece at a time;
// the progress line names the package's data with how far the check is.
#include "run/package_check.h"

#include <cstdio>
#include <new>

#include "crc/crc32_paths.h"
#include "run/messages.h"

void PackageCheck::want(const char* damaged, bool hasCrc, std::uint32_t crc) {
    wanted_ = true;
    passed_ = false;
    failed_ = false;
    damaged_ = damaged;
    hasCrc_ = sumDue_ = hasCrc;
    expected_ = crc;
    crc_ = 0;
    summed_ = 0;
    stream_ = 0;
    decoding_ = false;
}

Outcome PackageCheck::fail(RunState& run) {
    // Nothing is reused from a package that failed: a later run checks it all again.
    want(damaged_, hasCrc_, expected_);
    failed_ = true;
    run.box(damaged_, messages::kCaptionError, platform::kButtonsOk);
    return Outcome::failed;
}

Outcome PackageCheck::next(RunState& run, std::uint64_t& spent) {
    const std::uint64_t size = run.bytes.size();
    // The sum is the first half of the line's scale where there is one, the streams the rest.
    const std::uint64_t count = run.index.entryCount();
    const unsigned streamShare = hasCrc_ ? 50 : 100;
    unsigned percent = static_cast<unsigned>(100 - streamShare + (count == 0 ? 0 : stream_ * streamShare / count));
    if (sumDue_ && summed_ < size) percent = static_cast<unsigned>(summed_ * 50 / size);
    std::snprintf(run.currentPath, sizeof run.currentPath, messages::kPackageData, percent);
    if (sumDue_) {
        try {
            chunk_.resize(run.limits.chunkBytes);
        } catch (const std::bad_alloc&) {
            return run.fail(messages::kNoMemory);
        }
        const std::size_t length = size - summed_ < chunk_.size() ? static_cast<std::size_t>(size - summed_) : chunk_.size();
        if (!run.bytes.read(summed_, chunk_.data(), length)) return fail(run);
        static const Crc32Path fastest = crc32FastestPath();
        crc_ = fastest(crc_, chunk_.data(), length);
        summed_ += length;
        spent += length;
        if (summed_ == size && crc_ != expected_) return fail(run);
        sumDue_ = summed_ < size;
        return Outcome::goOn;
    }
    if (stream_ < run.index.entryCount()) {
        const package::Entry& entry = run.index.entry(stream_);
        if (!entry.isDelta()) {
            ++stream_;
            return Outcome::goOn;
        }
        // A large stream spans steps, a piece of its new bytes at a time.
        if (!decoding_) {
            if (decoder_.begin(run.bytes, entry.deltaStart(), entry.deltaSize(), entry.copyBound(), entry.newSize))
                return fail(run);
            decoding_ = true;
        }
        bool done = false;
        if (decoder_.more(run.limits.chunkBytes, done)) return fail(run);
        spent += run.limits.chunkBytes;
        if (done) {
            decoding_ = false;
            ++stream_;
        }
        return Outcome::goOn;
    }
    std::vector<unsigned char>().swap(chunk_);
    passed_ = true;
    return Outcome::goOn;
}
