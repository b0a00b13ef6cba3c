// parallelFor and runTogether: threads started per call, joined before it returns.
#include "compact/parallel_work.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace delta {

void parallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto loop = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    std::vector<std::thread> helpers;
    try {
        for (unsigned t = 1; t < threads && t < count; ++t) helpers.emplace_back(loop);
    } catch (const std::system_error&) {
        // Done with the threads that started.
    }
    loop();
    for (std::thread& t : helpers) t.join();
}

void runTogether(const std::vector<std::function<void()>>& tasks) {
    parallelFor(tasks.size(), static_cast<unsigned>(tasks.size()), [&](std::size_t i) { tasks[i](); });
}

}  // namespace delta
