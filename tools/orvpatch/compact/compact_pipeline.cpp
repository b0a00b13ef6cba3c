// The worker pool behind `orvpatch build --compact`.
#include "compact/compact_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "classic/diff_records.h"
#include "compact/delta_encoder.h"
#include "compact/mapping_trim.h"
#include "crc/crc32.h"
#include "os/mapped_file.h"

namespace {

// A file pair past this is matched alone, on every core, with an index of up to 2^26
// entries (256 MiB); smaller ones one per thread with up to 2^23 (32 MiB).
constexpr std::uint64_t kLargeFile = 16u << 20;
constexpr unsigned kLargeIndexBits = 26;
constexpr unsigned kSmallIndexBits = 23;
// Files started ahead of the writer hold at most this many bytes of input between them
// (their payloads are smaller, or given up), unless a single one is larger.
constexpr std::uint64_t kBytesAhead = 256u << 20;
// Files from this size on share the cores between them; smaller ones take little of them.
constexpr std::uint64_t kSharesCores = 1u << 20;
constexpr const char* kNoMemoryToCompress = "not enough memory to compress the file";

// A thread joined however its scope is left: a joinable one destroyed ends the process.
struct JoinedOnExit {
    std::thread& thread;
    ~JoinedOnExit() {
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

CompactPipeline::CompactPipeline(std::vector<CompactJob> jobs, unsigned threads)
    : jobs_(std::move(jobs)), results_(jobs_.size()), ready_(jobs_.size(), 0) {
    cores_ = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    if (threads == 0) threads = std::min(8u, cores_);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, jobs_.size())));
    window_ = std::size_t{threads} * 2;
    // Threads that cannot be started are done without; with none, take() encodes itself.
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
}

// A worker in the middle of a job finishes it before it sees `stopping_`, so destruction can take
// as long as one encode. Results not yet taken are dropped.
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
            changed_.wait(lock, [this] {
                return stopping_ || nextJob_ >= jobs_.size() ||
                       (nextJob_ < taken_ + window_ &&
                        (bytesAhead_ == 0 || bytesAhead_ + jobs_[nextJob_].bytes <= kBytesAhead));
            });
            if (stopping_ || nextJob_ >= jobs_.size()) return;
            index = nextJob_++;
            bytesAhead_ += jobs_[index].bytes;
        }
        const bool shares = jobs_[index].bytes >= kSharesCores;
        if (shares) ++sharing_;
        CompactResult result = encode(jobs_[index]);
        if (shares) --sharing_;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bytesAhead_ -= jobs_[index].bytes;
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
    // A large pair's pages are let go as it is worked on: without that the build holds every
    // page of both files it ever touched (2 GiB beside its own memory for a 1 GiB archive).
    std::unique_ptr<MappingTrim> trim;
    if (std::max(oldFile.size(), newFile.size()) > kLargeFile) trim.reset(new (std::nothrow) MappingTrim(oldFile, newFile));
    const bool sameBytes = !job.oldPath.empty() && oldFile.size() == newFile.size() &&
                           (newFile.size() == 0 || std::memcmp(oldFile.data(), newFile.data(), newFile.size()) == 0);
    if (job.otherSource) {
        if (oldFile.size() == 0 || oldFile.size() > 0xFFFFFFFFu) {
            result.error = job.oldPath + ": cannot be the source of " + job.newPath;
            return result;
        }
        result.sourceSize = static_cast<std::uint32_t>(oldFile.size());
        result.sourceCrc = Crc32(oldFile.data(), static_cast<std::uint32_t>(oldFile.size()));
        // A copy of a whole other file (renamed, moved) needs no matching.
        if (sameBytes) {
            matched_.fetch_add(newFile.size(), std::memory_order_relaxed);
            try {
                result.ok = delta::encodeWholeCopy(newFile.size(), result.sourceCrc, result.payload, error);
            } catch (const std::bad_alloc&) {
                error = kNoMemoryToCompress;
            }
            if (!result.ok) result.error = job.newPath + ": " + error;
            return result;
        }
    } else if (sameBytes) {
        matched_.fetch_add(newFile.size(), std::memory_order_relaxed);
        result.ok = true;
        return result;
    }
    delta::EncodeOptions options;
    std::unique_lock<std::mutex> alone(largeFile_, std::defer_lock);
    if (std::max(oldFile.size(), newFile.size()) > kLargeFile) {
        alone.lock();
        options.threads = 0;
        options.indexBits = kLargeIndexBits;
    } else {
        // The cores the other files being encoded leave: a lone file (the common update of one
        // rebuilt executable) is matched and compressed on all of them.
        // A small file's threads would cost more than they spare (time zones: 486 files).
        const std::size_t sharing = std::max<std::size_t>(1, sharing_.load());
        options.threads = job.bytes < kSharesCores ? 1 : std::max(1u, cores_ / static_cast<unsigned>(sharing));
        options.indexBits = kSmallIndexBits;
    }
    // Writing its ways side by side holds several sets of encoders: only for a file that is the
    // only one being encoded by then.
    options.sideBySide = [this] { return sharing_.load() <= 1; };
    try {
        // A payload no smaller than the classic entry is given up as soon as it is larger.
        // The classic entry's size is worked out on a thread of its own while the file is matched.
        options.giveUpAbove = job.whole ? ~std::uint64_t{0} : newFile.size();
        if (job.tailOnDisk) options.tail = &result.tail;
        std::uint64_t classic = newFile.size();
        bool compareFailed = false;
        std::thread comparing;
        const JoinedOnExit joined{comparing};
        if (oldFile.size() > 0 && !job.otherSource && oldFile.size() <= 0xFFFFFFFFu && newFile.size() <= 0xFFFFFFFFu) {
            const auto compare = [&] {
                try {
                    classic = diff::payloadSize(diff::computeRuns(oldFile.data(), static_cast<std::uint32_t>(oldFile.size()),
                                                                  newFile.data(), static_cast<std::uint32_t>(newFile.size())));
                } catch (const std::bad_alloc&) {
                    compareFailed = true;
                }
            };
            try {
                if (alone.owns_lock()) comparing = std::thread(compare);
            } catch (const std::system_error&) {
            }
            if (!comparing.joinable()) compare();
            options.giveUpAboveLater = [&] {
                if (comparing.joinable()) comparing.join();
                return classic;
            };
        }
        const bool encoded = delta::encodePayload(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(),
                                                  result.payload, error, &matched_, options);
        if (comparing.joinable()) comparing.join();
        if (compareFailed) {
            result.error = job.newPath + ": " + kNoMemoryToCompress;
            return result;
        }
        if (!encoded) {
            result.error = job.newPath + ": " + error;
            return result;
        }
    } catch (const std::bad_alloc&) {
        result.error = job.newPath + ": " + kNoMemoryToCompress;
        return result;
    }
    result.ok = true;
    return result;
}

// Order matters because `taken_` moves the workers' window: asking for job 7 first, with a window
// of 6, would wait forever.
CompactResult CompactPipeline::take(std::size_t index, const std::function<void()>& tick) {
    if (threads_.empty()) {
        taken_ = index + 1;
        return encode(jobs_[index]);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ready_[index]) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (!ready_[index] && tick) {
            // Released so that workers can store results while `tick` runs; the loop then tests
            // `ready_` again under the lock.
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
