// Delta payloads for a build's files, computed on the machine's cores ahead of the writer,
// which takes them in order; only a few files ahead are held at a time, and a large file is
// matched alone, on every core, so that build memory stays bounded whatever the folders hold.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/spill_file.h"

struct CompactJob {
    std::string oldPath;  // the file copies come from; empty for none
    std::string newPath;
    std::uint64_t bytes = 0;  // old and new size together, as listed
    bool otherSource = false;  // oldPath is another old file than the new file's own
    bool whole = false;  // the whole new file is wanted, even when it compresses to no less
    bool tailOnDisk = false;  // a large payload's end may be left in result.tail
};

struct CompactResult {
    bool ok = false;
    std::string error;  // names the file
    std::vector<unsigned char> payload;
    // With tailOnDisk: the rest of a large payload, which follows `payload`; null for none.
    std::unique_ptr<SpillFile> tail;
    std::uint32_t sourceSize = 0;  // of oldPath, as read, for a job with another source
    std::uint32_t sourceCrc = 0;
};

class CompactPipeline {
public:
    // threads 0: one per core, at most 8 files at a time (each may hold an index and encoders of
    // ~100 MiB); a file's encoder uses the cores the others leave. The payloads do not depend on it.
    explicit CompactPipeline(std::vector<CompactJob> jobs, unsigned threads = 0);
    ~CompactPipeline();
    CompactPipeline(const CompactPipeline&) = delete;
    CompactPipeline& operator=(const CompactPipeline&) = delete;

    // Job `index`'s result, waiting for it; jobs are taken in order, each once. `tick` is
    // called about ten times a second while waiting.
    CompactResult take(std::size_t index, const std::function<void()>& tick);
    // New-file bytes matched so far, over every job.
    std::uint64_t bytesMatched() const { return matched_.load(std::memory_order_relaxed); }

private:
    void work();
    CompactResult encode(const CompactJob& job);

    std::vector<CompactJob> jobs_;
    std::vector<CompactResult> results_;
    std::vector<char> ready_;
    std::size_t nextJob_ = 0;
    std::size_t taken_ = 0;
    std::size_t window_;
    unsigned cores_ = 1;  // a file's encoder may use, shared among the files being encoded
    std::atomic<std::size_t> sharing_{0};  // files being encoded that share the cores
    std::uint64_t bytesAhead_ = 0;  // of the jobs started and not taken
    bool stopping_ = false;
    std::mutex mutex_;
    std::mutex largeFile_;  // held while a large file is encoded
    std::condition_variable changed_;
    std::atomic<std::uint64_t> matched_{0};
    std::vector<std::thread> threads_;
};
