// PackageCheckThread: PackageScan's pieces on a thread of its own, the stop request looked at
// between them; a failed read is a damaged package.
#include "check/package_check_thread.h"

#include <new>
#include <system_error>

#include "check/package_scan.h"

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

void PackageCheckThread::run() {
    std::uint64_t total = hasCrc_ ? bytes_.size() : 0;  // bytes to sum and new bytes to decode
    for (std::uint32_t i = 0; i < index_.streamCount(); ++i)
        if (index_.stream(i).isDelta() && !index_.stream(i).takesFull) total += index_.stream(i).newSize;
    PackageScan scan;
    scan.reset(hasCrc_, crc_);
    std::uint64_t done = 0;
    PackageScan::State state = PackageScan::State::running;
    while (state == PackageScan::State::running && !stop_) {
        state = scan.next(bytes_, index_, kPiece, done);
        percent_.store(static_cast<unsigned>(total == 0 || done >= total ? 100 : done * 100 / total),
                       std::memory_order_relaxed);
    }
    fault_ = scan.fault();
    faultOffset_ = scan.faultOffset();
    // A stopped check has no verdict; nobody asks for it any more.
    state_.store(state == PackageScan::State::passed ? State::passed : State::failed, std::memory_order_release);
}
