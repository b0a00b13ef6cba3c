// PackageCheckThread: the sum a chunk at a time, then each delta stream a piece at a time,
// the stop request looked at between pieces; a failed read is a damaged package.
#include "run/package_check_thread.h"

#include <new>
#include <system_error>

#include "crc/crc32_paths.h"
#include "decode/delta_decoder.h"

PackageCheckThread::PackageCheckThread(package::ByteSource& bytes, const package::Index& index, bool hasCrc,
                                       std::uint32_t crc)
    : bytes_(bytes), index_(index), hasCrc_(hasCrc), crc_(crc), thread_([this] { run(); }) {}

std::unique_ptr<PackageCheckThread> PackageCheckThread::start(package::ByteSource& bytes, const package::Index& index,
                                                              bool hasCrc, std::uint32_t crc) {
    try {
        return std::unique_ptr<PackageCheckThread>(new PackageCheckThread(bytes, index, hasCrc, crc));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::system_error&) {
        return nullptr;  // no thread
    }
}

PackageCheckThread::~PackageCheckThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

PackageCheckThread::State PackageCheckThread::finish() {
    if (thread_.joinable()) thread_.join();
    return state();
}

bool PackageCheckThread::fail(const char* why, std::uint64_t offset) {
    fault_ = why;
    faultOffset_ = offset;
    return false;
}

void PackageCheckThread::run() {
    total_ = hasCrc_ ? bytes_.size() : 0;
    for (std::uint32_t i = 0; i < index_.entryCount(); ++i)
        if (index_.entry(i).isDelta()) total_ += index_.entry(i).newSize;
    const bool sound = sumMatches() && streamsSound();
    // A stopped check has no verdict; nobody asks for it any more.
    state_.store(sound ? State::passed : State::failed, std::memory_order_release);
}

void PackageCheckThread::advance(std::uint64_t bytes) {
    done_ = bytes < total_ - done_ ? done_ + bytes : total_;
    percent_.store(static_cast<unsigned>(total_ == 0 ? 100 : done_ * 100 / total_), std::memory_order_relaxed);
}

bool PackageCheckThread::sumMatches() {
    if (!hasCrc_) return true;
    try {
        chunk_.resize(kPiece);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory to sum the package", 0);
    }
    static const Crc32Path fastest = crc32FastestPath();
    const std::uint64_t size = bytes_.size();
    std::uint32_t crc = 0;
    for (std::uint64_t summed = 0; summed < size;) {
        if (stop_) return false;
        const std::size_t length = size - summed < kPiece ? static_cast<std::size_t>(size - summed) : kPiece;
        if (!bytes_.read(summed, chunk_.data(), length)) return fail("the package cannot be read", summed);
        crc = fastest(crc, chunk_.data(), length);
        summed += length;
        advance(length);
    }
    std::vector<unsigned char>().swap(chunk_);
    return crc == crc_ || fail("the package's CRC-32 differs from the one it is given with", 0);
}

bool PackageCheckThread::streamsSound() {
    for (std::uint32_t i = 0; i < index_.entryCount(); ++i) {
        const package::Entry& entry = index_.entry(i);
        if (!entry.isDelta()) continue;
        // The decoder goes with its stream: one stream's memory at a time.
        delta::Check decoder;
        // Where validation to the whole depth names a stream's fault: the delta payload's start.
        if (const char* fault = decoder.begin(bytes_, entry.deltaStart(), entry.deltaSize(), entry.copyBound(), entry.newSize))
            return fail(fault, entry.deltaStart());
        for (bool done = false; !done;) {
            if (stop_) return false;
            if (const char* fault = decoder.more(kPiece, done)) return fail(fault, entry.deltaStart());
            advance(kPiece);
        }
    }
    return true;
}
