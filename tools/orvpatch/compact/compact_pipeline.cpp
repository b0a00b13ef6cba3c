// The worker pool behind `orvpatch build --compact`.
#include "compact/compact_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "compact/delta_encoder.h"
#include "os/mapped_file.h"

CompactPipeline::CompactPipeline(std::vector<CompactJob> jobs, unsigned threads)
    : jobs_(std::move(jobs)), results_(jobs_.size()), ready_(jobs_.size(), 0) {
    if (threads == 0) threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, jobs_.size())));
    window_ = std::size_t{threads} * 2;
    // Threads that cannot be started are done without; with none, take() encodes itself.
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
}

CompactPipeline::~CompactPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void CompactPipeline::work() {
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || nextJob_ >= jobs_.size() || nextJob_ < taken_ + window_; });
            if (stopping_ || nextJob_ >= jobs_.size()) return;
            index = nextJob_++;
        }
        CompactResult result = encode(jobs_[index]);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            results_[index] = std::move(result);
            ready_[index] = 1;
        }
        changed_.notify_all();
    }
}

CompactResult CompactPipeline::encode(const CompactJob& job) {
    CompactResult result;
    MappedFile oldFile;
    MappedFile newFile;
    std::string error;
    if (!newFile.open(job.newPath, error)) {
        result.error = job.newPath + ": " + error;
        return result;
    }
    if (!job.oldPath.empty() && !oldFile.open(job.oldPath, error)) {
        result.error = job.oldPath + ": " + error;
        return result;
    }
    if (!job.oldPath.empty() && oldFile.size() == newFile.size() &&
        (newFile.size() == 0 || std::memcmp(oldFile.data(), newFile.data(), newFile.size()) == 0)) {
        matched_.fetch_add(newFile.size(), std::memory_order_relaxed);
        result.ok = true;
        return result;
    }
    try {
        if (!delta::encodePayload(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), result.payload,
                                  error, &matched_)) {
            result.error = job.newPath + ": " + error;
            return result;
        }
    } catch (const std::bad_alloc&) {
        result.error = job.newPath + ": not enough memory to compress the file";
        return result;
    }
    result.ok = true;
    return result;
}

CompactResult CompactPipeline::take(std::size_t index, const std::function<void()>& tick) {
    if (threads_.empty()) {
        taken_ = index + 1;
        return encode(jobs_[index]);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ready_[index]) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (!ready_[index] && tick) {
            lock.unlock();
            tick();
            lock.lock();
        }
    }
    CompactResult result = std::move(results_[index]);
    results_[index] = CompactResult{};
    taken_ = index + 1;
    lock.unlock();
    changed_.notify_all();
    return result;
}
