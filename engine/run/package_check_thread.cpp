// PackageCheckThread: the sum a chunk at a time, then each delta stream a piece at a time,
// the stop request looked at between pieces; a failed read is a damaged package.
#include "run/package_check_thread.h"

#include <new>

#include "crc/crc32_paths.h"
#include "decode/delta_decoder.h"

PackageCheckThread::PackageCheckThread(package::ByteSource& bytes, const package::Index& index, bool hasCrc,
                                       std::uint32_t crc)
    : bytes_(bytes), index_(index), hasCrc_(hasCrc), crc_(crc), thread_([this] { run(); }) {}

PackageCheckThread::~PackageCheckThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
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
        return false;
    }
    static const Crc32Path fastest = crc32FastestPath();
    const std::uint64_t size = bytes_.size();
    std::uint32_t crc = 0;
    for (std::uint64_t summed = 0; summed < size;) {
        if (stop_) return false;
        const std::size_t length = size - summed < kPiece ? static_cast<std::size_t>(size - summed) : kPiece;
        if (!bytes_.read(summed, chunk_.data(), length)) return false;
        crc = fastest(crc, chunk_.data(), length);
        summed += length;
        advance(length);
    }
    std::vector<unsigned char>().swap(chunk_);
    return crc == crc_;
}

bool PackageCheckThread::streamsSound() {
    for (std::uint32_t i = 0; i < index_.entryCount(); ++i) {
        const package::Entry& entry = index_.entry(i);
        if (!entry.isDelta()) continue;
        // The decoder goes with its stream: one stream's memory at a time.
        delta::Check decoder;
        if (decoder.begin(bytes_, entry.deltaStart(), entry.deltaSize(), entry.copyBound(), entry.newSize))
            return false;
        for (bool done = false; !done;) {
            if (stop_ || decoder.more(kPiece, done)) return false;
            advance(kPiece);
        }
    }
    return true;
}
