// Record computation: exact runs for the cases that decide merging and tails, and on random
// pairs the smallest payload the format allows, found by brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "classic/diff_records.h"

namespace {

using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Calls computeRuns on whole strings and turns its ranges into pairs, which gtest can compare and
// print. The casts are needed because std::string holds char while computeRuns takes unsigned
// char.
Runs runsOf(const std::string& oldData, const std::string& newData) {
    const auto ranges = diff::computeRuns(reinterpret_cast<const unsigned char*>(oldData.data()),
                                          static_cast<std::uint32_t>(oldData.size()),
                                          reinterpret_cast<const unsigned char*>(newData.data()),
                                          static_cast<std::uint32_t>(newData.size()));
    Runs runs;
    for (const auto& r : ranges) runs.emplace_back(r.offset, r.length);
    return runs;
}

// The new file as the patch pass makes it: the old file's first newSize bytes, records over it.
std::string applied(const std::string& oldData, const std::string& newData, const Runs& runs) {
    std::string image = oldData.substr(0, std::min(oldData.size(), newData.size()));
    // Bytes past the end of the old data start as zeros. The tests grow files with letters only,
    // so a tail byte that no record covers shows up as a difference.
    image.resize(newData.size(), '\0');
    // A record holds the new file's bytes for the same range it overwrites, so offset and length
    // serve for both source and target.
    for (const auto& [offset, length] : runs) image.replace(offset, length, newData, offset, length);
    return image;
}

// Smallest payload over every set of records that makes the new file: f[i] is the cheapest
// way to settle bytes [0, i); byte i may stay unwritten only where the image already holds it.
std::uint64_t bruteForceOptimum(const std::string& oldData, const std::string& newData) {
    const std::size_t n = newData.size();
    // UINT64_MAX marks a length not reached yet.
    std::vector<std::uint64_t> best(n + 1, UINT64_MAX);
    best[0] = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (best[i] == UINT64_MAX) continue;
        // Leaving a byte unwritten costs nothing, but only within the old file's length; past it,
        // each byte needs a record.
        if (i < n && i < oldData.size() && oldData[i] == newData[i]) best[i + 1] = std::min(best[i + 1], best[i]);
        // One record over [i, end) costs 8 bytes plus its length. Trying every end from every i
        // makes this quadratic, fine for the short inputs used here.
        for (std::size_t end = i + 1; end <= n; ++end) best[end] = std::min(best[end], best[i] + 8 + (end - i));
    }
    return best[n];
}

// Must price a record as bruteForceOptimum does. Two changes with 7 equal bytes between cost 8 + 9
// = 17 as one run and 9 + 9 = 18 as two; with 8 between, both ways cost 18.
std::uint64_t payloadOf(const Runs& runs) {
    std::uint64_t total = 0;
    for (const auto& run : runs) total += 8 + run.second;
    return total;
}

struct ExactCase {
    const char* what;
    std::string oldData;
    std::string newData;
    Runs expected;
};

// Takes the text by value, so k40 itself stays as it is. `at` must be inside the text: at its end
// the character would be appended instead.
std::string with(std::string text, std::size_t at, char c) {
    return text.replace(at, 1, 1, c);
}

const std::string k40(40, 'a');

}  // namespace

// The random tests compare payload sizes, which cannot tell two equally cheap answers apart. These
// rows fix the choice: a gap of 8 costs the same merged or split, and must be split.
TEST(DiffRecords, ExactRunsForTheDecidingCases) {
    const std::vector<ExactCase> cases = {
        {"identical", k40, k40, {}},
        {"both empty", "", "", {}},
        {"first byte", k40, with(k40, 0, 'b'), {{0, 1}}},
        {"last byte", k40, with(k40, 39, 'b'), {{39, 1}}},
        {"gap of 7 merges", k40, with(with(k40, 10, 'b'), 18, 'b'), {{10, 9}}},
        {"gap of 8 splits", k40, with(with(k40, 10, 'b'), 19, 'b'), {{10, 1}, {19, 1}}},
        {"whole file differs", k40, std::string(40, 'z'), {{0, 40}}},
        {"shrinking prefix needs nothing", k40, k40.substr(0, 25), {}},
        {"shrinking with a change", k40, with(k40.substr(0, 25), 24, 'b'), {{24, 1}}},
        {"growing tail alone", k40, k40 + "xyz", {{40, 3}}},
        {"gap of 7 before a growing tail merges", k40, with(k40, 32, 'b') + "xy", {{32, 10}}},
        {"gap of 8 before a growing tail splits", k40, with(k40, 31, 'b') + "xy", {{31, 1}, {40, 2}}},
        {"tail bytes equal to nothing still covered", k40, k40 + "aaaa", {{40, 4}}},
        {"to empty", k40, "", {}},
    };
    for (const auto& c : cases) {
        const Runs runs = runsOf(c.oldData, c.newData);
        EXPECT_EQ(runs, c.expected) << c.what;
        // Checks the expected runs as well: a wrong row in the table would not rebuild the new
        // data.
        EXPECT_EQ(applied(c.oldData, c.newData, runs), c.newData) << c.what;
    }
}

// Word-sized steps must not miss or misplace a change at any alignment or near the ends.
TEST(DiffRecords, SingleChangeAtEveryPositionOfAWordStride) {
    // 100 bytes make three full 32-byte steps and 4 left over, so the change passes through every
    // place in a step and through the remainder.
    const std::string base(100, 'q');
    for (std::size_t at = 0; at < base.size(); ++at) {
        const Runs runs = runsOf(base, with(base, at, 'r'));
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        ASSERT_EQ(runs, (Runs{{static_cast<std::uint32_t>(at), 1}})) << "at " << at;
    }
}

TEST(DiffRecords, RandomPairsGetTheBruteForceOptimum) {
    // With a fixed seed the generator gives the same sequence each run, so the round number in a
    // failure is enough to find the pair again.
    std::mt19937 random(20240601);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t oldSize = random() % 70;
        std::string oldData(oldSize, '\0');
        // Few distinct byte values, so that equal bytes and short gaps are common.
        for (char& b : oldData) b = static_cast<char>('a' + random() % 3);
        // Keeps 0 to oldSize bytes; the + 1 also avoids a modulo by zero when the old data is
        // empty.
        std::string newData = oldData.substr(0, random() % (oldSize + 1));
        // About half the rounds add nothing. The growth follows a prefix that may have been cut,
        // so the new data can still end up shorter than the old.
        const std::size_t grow = random() % 2 ? random() % 20 : 0;
        for (std::size_t i = 0; i < grow; ++i) newData.push_back(static_cast<char>('a' + random() % 3));
        const unsigned changes = static_cast<unsigned>(random() % 8);
        for (unsigned i = 0; i < changes && !newData.empty(); ++i)
            newData[random() % newData.size()] = static_cast<char>('a' + random() % 3);

        const Runs runs = runsOf(oldData, newData);
        ASSERT_EQ(applied(oldData, newData, runs), newData) << "round " << round;
        ASSERT_EQ(payloadOf(runs), bruteForceOptimum(oldData, newData)) << "round " << round;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            ASSERT_GT(runs[i].second, 0u) << "round " << round;
            if (i > 0) {
                // Runs come in ascending order with at least 8 bytes between the end of one and
                // the start of the next; a smaller gap would have been cheaper to merge.
                ASSERT_GE(runs[i].first, runs[i - 1].first + runs[i - 1].second + 8) << "round " << round;
            }
        }
    }
}

// Long stretches exercise the 32-byte skipping and the all-bytes-differ steps.
TEST(DiffRecords, LongRandomStretchesGetTheBruteForceOptimum) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::string oldData(600 + random() % 600, '\0');
        // Uses the full byte range, so within a changed stretch equal bytes are rare, unlike in
        // the three-letter test above.
        for (char& b : oldData) b = static_cast<char>(random());
        std::string newData = oldData;
        for (int burst = 0; burst < 6; ++burst) {
            const std::size_t at = random() % newData.size();
            // Cuts the burst at the end of the data, so the writes below stay inside it.
            const std::size_t length = std::min<std::size_t>(random() % 90, newData.size() - at);
            for (std::size_t i = 0; i < length; ++i)
                if (random() % 4) newData[at + i] = static_cast<char>(random());
        }
        if (round % 2) newData.append(random() % 50, 'T');
        const Runs runs = runsOf(oldData, newData);
        ASSERT_EQ(applied(oldData, newData, runs), newData) << "round " << round;
        ASSERT_EQ(payloadOf(runs), bruteForceOptimum(oldData, newData)) << "round " << round;
    }
}

// Files read in pieces give the runs of files compared whole, wherever the pieces end: inside
// a change, inside a short gap, on either side of one.
TEST(DiffRecords, PiecesGiveTheRunsOfTheWholeFiles) {
    std::mt19937 random(99);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t oldSize = random() % 120;
        std::string oldData(oldSize, '\0');
        for (char& b : oldData) b = static_cast<char>('a' + random() % 3);
        std::string newData = oldData.substr(0, random() % (oldSize + 1));
        const std::size_t grow = random() % 2 ? random() % 20 : 0;
        for (std::size_t i = 0; i < grow; ++i) newData.push_back(static_cast<char>('a' + random() % 3));
        for (std::size_t i = 0, changes = random() % 12; i < changes && !newData.empty(); ++i)
            newData[random() % newData.size()] = static_cast<char>('a' + random() % 3);

        // Pieces of 1 to 20 bytes, so that changes and gaps are often split between two calls of
        // feed.
        const std::size_t piece = 1 + random() % 20;
        // feed gets only the part that both files have. The tail of a longer new file is known
        // from the two sizes given to finish, which is also the only call when one side is empty.
        const std::size_t common = std::min(oldData.size(), newData.size());
        // One finder for all the pieces of a pair: it has to carry an open run or gap from one
        // feed to the next, so the pieces must come in order.
        diff::RunFinder finder;
        for (std::size_t at = 0; at < common; at += piece) {
            const std::size_t length = std::min(piece, common - at);
            finder.feed(reinterpret_cast<const unsigned char*>(oldData.data()) + at,
                        reinterpret_cast<const unsigned char*>(newData.data()) + at, length);
        }
        Runs pieces;
        for (const auto& run : finder.finish(static_cast<std::uint32_t>(oldData.size()),
                                             static_cast<std::uint32_t>(newData.size())))
            pieces.emplace_back(run.offset, run.length);
        // Compares the runs themselves, not their payload, so a tie decided differently at the end
        // of a piece fails too.
        ASSERT_EQ(pieces, runsOf(oldData, newData)) << "round " << round << ", pieces of " << piece;
    }
}
