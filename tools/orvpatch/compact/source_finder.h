// Finds, for each new or changed file of a build, the old file to copy from: its own old file
// when that holds its content, else the old file (of any name) that holds most of its sampled
// blocks, or one equal to it whole. Every file is read once, in pieces on the machine's cores;
// the samples of all old files are held in one table of at most some 64 MiB, whatever the
// folders hold. The answers do not depend on the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace source_finder {

struct OldFile {
    std::string path;
    std::uint64_t size = 0;  // as listed; a file that is shorter when read is an error
    bool usable = true;  // may be another file's source (its name can be stored)
};

struct Query {
    std::string newPath;
    std::uint64_t size = 0;
    std::int64_t ownOld = -1;  // the old file of the same name, or -1
};

struct Answer {
    std::int64_t source = -1;  // ownOld when that is best (or nothing better), -1 for none
    bool sameContent = false;  // source's size and whole-file hash equal the new file's
};

// False with `error` naming the file that could not be read. `tick(done, total)` is called
// on the calling thread about ten times a second with the bytes read so far.
bool find(const std::vector<OldFile>& oldFiles, const std::vector<Query>& queries, std::vector<Answer>& answers,
          std::string& error, const std::function<void(std::uint64_t, std::uint64_t)>& tick = nullptr,
          unsigned threads = 0);

}  // namespace source_finder
