// The order of entries that read other old files: each before the entry that replaces its
// source, the rest as given, and a cycle cut at its smallest member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/entry_order.h"

namespace {

struct Case {
    const char* what;
    std::vector<std::int64_t> reads;
    std::vector<std::uint64_t> sizes;
    std::vector<std::size_t> order;
    std::vector<char> dropped;
};

TEST(EntryOrder, EachEntryComesBeforeTheOneThatReplacesItsSource) {
    const Case cases[] = {
        {"no sources: as given", {-1, -1, -1}, {5, 5, 5}, {0, 1, 2}, {0, 0, 0}},
        {"a source without an entry (unchanged or removed) orders nothing", {-1, -1}, {1, 1}, {0, 1}, {0, 0}},
        {"chain: 0 reads 1's file, 1 reads 2's", {1, 2, -1}, {5, 5, 5}, {0, 1, 2}, {0, 0, 0}},
        {"chain against the given order", {-1, 0, 1}, {5, 5, 5}, {2, 1, 0}, {0, 0, 0}},
        {"swap: the smaller one is stored without its source", {1, 0}, {9, 4}, {0, 1}, {0, 1}},
        {"swap of equal sizes: the first in the given order is cut", {1, 0}, {4, 4}, {1, 0}, {1, 0}},
        {"three-cycle", {1, 2, 0}, {7, 3, 8}, {2, 0, 1}, {0, 1, 0}},
        {"split: two readers of one source, which is also changed", {-1, 0, 0}, {9, 2, 3}, {1, 2, 0}, {0, 0, 0}},
        {"a changed source that reads another file itself", {-1, 2, -1, 1}, {1, 1, 1, 1}, {0, 3, 1, 2}, {0, 0, 0, 0}},
        {"a file that reads its own name orders nothing", {0, -1}, {1, 1}, {0, 1}, {0, 0}},
        {"a reader of a cycle's member waits for the cut", {-1, 2, 1, 1}, {1, 5, 6, 1}, {0, 3, 2, 1}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const entry_order::Order got = entry_order::arrange(c.reads, c.sizes);
        EXPECT_EQ(got.order, c.order);
        EXPECT_EQ(got.dropped, c.dropped);
        // Whatever the case: every entry once, and each kept source read before it is replaced.
        std::vector<std::size_t> position(c.reads.size());
        for (std::size_t at = 0; at < got.order.size(); ++at) position[got.order[at]] = at;
        for (std::size_t i = 0; i < c.reads.size(); ++i)
            if (c.reads[i] >= 0 && !got.dropped[i] && static_cast<std::size_t>(c.reads[i]) != i) {
                EXPECT_LT(position[i], position[c.reads[i]]) << i;
            }
    }
}

TEST(EntryOrder, ManySwapsAreCutInLinearTime) {
    // 200,000 pairs that swap content: one of each pair cut, each pair in the given order.
    const std::size_t pairs = 200000;
    std::vector<std::int64_t> reads(2 * pairs);
    std::vector<std::uint64_t> sizes(2 * pairs, 1);
    for (std::size_t p = 0; p < pairs; ++p) {
        reads[2 * p] = static_cast<std::int64_t>(2 * p + 1);
        reads[2 * p + 1] = static_cast<std::int64_t>(2 * p);
    }
    const entry_order::Order got = entry_order::arrange(reads, sizes);
    ASSERT_EQ(got.order.size(), reads.size());
    std::size_t cut = 0;
    for (const char d : got.dropped) cut += d;
    EXPECT_EQ(cut, pairs);
}

}  // namespace
