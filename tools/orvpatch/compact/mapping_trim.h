// Keeps the mapped pages of a large file pair from piling up in the build's memory while the
// pair is matched and encoded: on a thread of its own, every tenth of a second, both files'
// pages are let go (they come back from the page cache when touched again), so that the
// process holds the pages in use, not every page ever read.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/mapped_file.h"

class MappingTrim {
public:
    // Starts trimming `first` and `second`, which must stay mapped until this is destroyed;
    // without a thread there is no trimming (the pages then stay until the files are closed).
    MappingTrim(MappedFile& first, MappedFile& second);
    ~MappingTrim();
    MappingTrim(const MappingTrim&) = delete;
    MappingTrim& operator=(const MappingTrim&) = delete;

private:
    void run();

    MappedFile& first_;
    MappedFile& second_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};
