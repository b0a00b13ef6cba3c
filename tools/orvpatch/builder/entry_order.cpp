// Kahn's order over "reads" edges, the smallest index first among the ready, so that entries
// without sources keep their order; a cycle is cut where that is cheapest.
#include "builder/entry_order.h"

#include <functional>
#include <queue>

namespace entry_order {

Order arrange(const std::vector<std::int64_t>& reads, const std::vector<std::uint64_t>& sizes) {
    const std::size_t n = reads.size();
    Order result;
    result.dropped.assign(n, 0);
    std::vector<std::int64_t> edge = reads;
    // waiting[j]: entries that must come before j.
    std::vector<std::size_t> waiting(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (edge[i] >= 0 && static_cast<std::size_t>(edge[i]) != i) ++waiting[static_cast<std::size_t>(edge[i])];
        else edge[i] = -1;
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<std::size_t>> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (waiting[i] == 0) ready.push(i);
    std::vector<char> placed(n, 0);
    std::size_t lowestLeft = 0;
    while (result.order.size() < n) {
        if (ready.empty()) {
            // Every entry left lies on a cycle: each reads one file, so what waits on a
            // cycle is the cycle itself.
            while (placed[lowestLeft]) ++lowestLeft;
            const std::size_t at = lowestLeft;
            std::size_t cut = at;
            for (std::size_t i = static_cast<std::size_t>(edge[at]); i != at; i = static_cast<std::size_t>(edge[i]))
                if (sizes[i] < sizes[cut] || (sizes[i] == sizes[cut] && i < cut)) cut = i;
            result.dropped[cut] = 1;
            if (--waiting[static_cast<std::size_t>(edge[cut])] == 0) ready.push(static_cast<std::size_t>(edge[cut]));
            edge[cut] = -1;
            continue;
        }
        const std::size_t i = ready.top();
        ready.pop();
        placed[i] = 1;
        result.order.push_back(i);
        if (edge[i] >= 0 && --waiting[static_cast<std::size_t>(edge[i])] == 0) ready.push(static_cast<std::size_t>(edge[i]));
    }
    return result;
}

}  // namespace entry_order
