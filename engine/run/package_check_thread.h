// PackageCheckThread: the deep part of a package validated only to its entries, on a thread
// of its own beside the passes: the package's checksum summed (where the front end has one)
// and every delta stream decoded whole. The installer's run waits for it before its first
// change and its first box; nothing of it is repeated once passed.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "format/byte_source.h"
#include "format/package.h"

class PackageCheckThread {
public:
    enum class State { running, passed, failed };

    // Starts at once. `bytes` is read by the thread alone (a reader of its own); it and
    // `index` stay alive as long as the object. With `hasCrc` the whole package must sum to
    // `crc` too.
    PackageCheckThread(package::ByteSource& bytes, const package::Index& index, bool hasCrc, std::uint32_t crc);
    // Stops the check at its next piece and waits for the thread.
    ~PackageCheckThread();
    PackageCheckThread(const PackageCheckThread&) = delete;
    PackageCheckThread& operator=(const PackageCheckThread&) = delete;

    State state() const { return state_.load(std::memory_order_acquire); }
    // How far the check is, 0 to 100.
    unsigned percent() const { return percent_.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kPiece = 256 * 1024;
    void run();
    bool sumMatches();
    bool streamsSound();
    void advance(std::uint64_t bytes);

    package::ByteSource& bytes_;
    const package::Index& index_;
    const bool hasCrc_;
    const std::uint32_t crc_;
    std::uint64_t total_ = 0;  // bytes to sum and new bytes to decode
    std::uint64_t done_ = 0;
    std::vector<unsigned char> chunk_;
    std::atomic<bool> stop_{false};
    std::atomic<State> state_{State::running};
    std::atomic<unsigned> percent_{0};
    std::thread thread_;  // last: it starts once the rest is ready
};
