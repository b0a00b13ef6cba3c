// Work spread over threads started for it, for the encoder's steps whose parts are independent
// (segments, parses, ways, streams): the results never depend on how many threads ran them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace delta {

// Items a sort takes per thread at least.
constexpr std::size_t kSortPiece = 1u << 16;

// Runs work(i) for every i in [0, count) on up to `threads` threads, the caller's among them;
// when no thread can be started, all on the caller's. work() must not throw.
void parallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

// Runs every task at once, each on its own thread (the last on the caller's).
void runTogether(const std::vector<std::function<void()>>& tasks);

// std::sort on `threads` threads: pieces sorted at once, then merged pairwise. Elements equal
// under `less` may come in another order than one std::sort gives.
template <typename T, typename Less>
void parallelSort(std::vector<T>& items, unsigned threads, Less less) {
    const std::size_t pieces = std::min<std::size_t>(threads, items.size() / kSortPiece);
    if (pieces < 2) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i <= pieces; ++i) bounds.push_back(items.size() * i / pieces);
    const auto at = [&](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(bounds[std::min(i, pieces)]); };
    parallelFor(pieces, threads, [&](std::size_t i) { std::sort(at(i), at(i + 1), less); });
    for (std::size_t width = 1; width < pieces; width *= 2)
        parallelFor((pieces + 2 * width - 1) / (2 * width), threads, [&](std::size_t pair) {
            const std::size_t first = pair * 2 * width;
            if (first + width < pieces) std::inplace_merge(at(first), at(first + width), at(first + 2 * width), less);
        });
}

}  // namespace delta
