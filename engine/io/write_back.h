// Flushes of a large file started while it is still being written (POSIX): each whole stretch
// of it goes to the disk on a thread of its own, so that the flush before the rename waits only
// for what came after the last one, and a file made more slowly than the disk takes it is on
// the disk almost as soon as it is made. A failed flush is kept for that last flush to report.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

class WriteBack {
public:
    // Bytes between flushes: a 250 MB file is flushed eight times on the way.
    static constexpr std::uint64_t kStretch = std::uint64_t{32} << 20;

    explicit WriteBack(int file) : file_(file) {}
    ~WriteBack() { finish(); }
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    // The file has `size` bytes written now: a flush starts once another stretch is whole (or
    // right after the one under way). Without a thread to be had, the last flush does it all.
    void grew(std::uint64_t size);
    // Waits for a flush under way and stops; false when one of them failed.
    bool finish();
    // The errno of the first flush that failed, once finished; 0 when none did.
    int error() const { return error_; }

private:
    void run();

    const int file_;
    std::uint64_t stretches_ = 0;  // whole stretches seen
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t wanted_ = 0;  // flushes asked for, under mutex_
    std::uint64_t started_ = 0;  // the count of asks the last flush started covered
    bool stopping_ = false;
    bool failed_ = false;
    int error_ = 0;  // of the first failure, under mutex_
    bool unavailable_ = false;  // no thread could be started
    std::thread thread_;
};

}  // namespace platform
