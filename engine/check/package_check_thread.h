// PackageCheckThread: the deep part of a package validated only to its entries, on a thread
// of its own beside the passes: the package's checksum summed (where the front end has one)
// and every delta stream decoded whole, with the fault found and where. Both front ends wait
// for it before their first change and their first box; nothing of it is repeated once passed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "format/byte_source.h"
#include "format/package.h"

class PackageCheckThread {
public:
    enum class State { running, passed, failed };

    // Starts at once. `bytes` is read by the thread alone (a reader of its own); it and
    // `index` stay alive as long as the object. With `hasCrc` the whole package must sum to
    // `crc` too. Throws when no thread can be had (see start).
    PackageCheckThread(package::ByteSource& bytes, const package::Index& index, bool hasCrc, std::uint32_t crc);
    // The same, or null when there is no memory or no thread for it.
    static std::unique_ptr<PackageCheckThread> start(package::ByteSource& bytes, const package::Index& index,
                                                     bool hasCrc, std::uint32_t crc);
    // Stops the check at its next piece and waits for the thread.
    ~PackageCheckThread();
    PackageCheckThread(const PackageCheckThread&) = delete;
    PackageCheckThread& operator=(const PackageCheckThread&) = delete;

    State state() const { return state_.load(std::memory_order_acquire); }
    // Waits for the verdict; only the object's owner may call it.
    State finish();
    // How far the check is, 0 to 100.
    unsigned percent() const { return percent_.load(std::memory_order_relaxed); }
    // Once failed: why, in the validator's words (a delta stream's fault is the text validation
    // to the whole depth gives), and the package offset it names (a stream's: its delta
    // payload's start; the sum's: 0).
    const char* fault() const { return state() == State::failed ? fault_ : nullptr; }
    std::uint64_t faultOffset() const { return faultOffset_; }

private:
    static constexpr std::size_t kPiece = 256 * 1024;
    void run();

    package::ByteSource& bytes_;
    const package::Index& index_;
    const bool hasCrc_;
    const std::uint32_t crc_;
    const char* fault_ = nullptr;  // written before the failed state is published
    std::uint64_t faultOffset_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<State> state_{State::running};
    std::atomic<unsigned> percent_{0};
    std::thread thread_;  // last: it starts once the rest is ready
};
