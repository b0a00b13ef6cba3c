// Work spread over threads started for it, for the encoder's steps whose parts are independent
// (segments, parses, ways, streams): the results never depend on how many threads ran them.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace delta {

// Runs work(i) for every i in [0, count) on up to `threads` threads, the caller's among them;
// when no thread can be started, all on the caller's. work() must not throw.
void parallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

// Runs every task at once, each on its own thread (the last on the caller's).
void runTogether(const std::vector<std::function<void()>>& tasks);

}  // namespace delta
