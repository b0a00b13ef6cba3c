// WriteBack: fdatasync on a thread of its own, asked for once per whole stretch written; the
// flushes asked for while one runs become one more.
#include "io/write_back.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

void WriteBack::grew(std::uint64_t size) {
    const std::uint64_t stretches = size / kStretch;
    if (stretches == stretches_ || unavailable_) return;
    stretches_ = stretches;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            unavailable_ = true;
            return;
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++wanted_;
    }
    changed_.notify_one();
}

bool WriteBack::finish() {
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    return !failed_;
}

void WriteBack::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || wanted_ != started_; });
        // What is left when stopping is the last flush's.
        if (stopping_) return;
        started_ = wanted_;
        lock.unlock();
        const int error = ::fdatasync(file_) == 0 ? 0 : errno;
        lock.lock();
        if (error != 0 && !failed_) {
            failed_ = true;
            error_ = error;
        }
    }
}

}  // namespace platform
