// matchCheapest: the parses of a stretch, priced by zstd at a fast level over their three
// streams, which ranks them about as the final codecs do at a small part of their cost.
#include "compact/parse_choice.h"

#include <zstd.h>

#include <new>
#include <vector>

#include "compact/delta_encoder.h"
#include "compact/matcher_hash.h"
#include "compact/parallel_work.h"

namespace delta {

namespace {

// The settings tried, chosen on the real releases: a slack of 4 keeps a match from running on
// through code that moved by another amount, 32 carries it over a few changed bytes in data
// that did not (Node.js's library: 665,577 B with 4 alone, 465,043 B with both); matches from
// 10 bytes pay where code was rebuilt throughout (Java's libjvm: 999,296 B to 855,122 B).
constexpr MatchSettings kSettings[] = {{4, 16}, {32, 16}, {4, 10}};
constexpr int kPriceLevel = 3;
// A stretch of which all but this part are literals after the first parse is not parsed again.
constexpr std::uint64_t kNewEnough = 16;

std::uint64_t packedSize(ZSTD_CCtx* context, const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return 0;
    std::vector<unsigned char> out(ZSTD_compressBound(bytes.size()));
    const std::size_t size = ZSTD_compressCCtx(context, out.data(), out.size(), bytes.data(), bytes.size(), kPriceLevel);
    // A failure prices the parse at its raw size, which still ranks it.
    return ZSTD_isError(size) ? bytes.size() : size;
}

}  // namespace

bool SegmentWriter::price(const unsigned char* old, const unsigned char* fresh, std::uint64_t& total) const {
    const SegmentWriter* priced = this;
    SegmentWriter written;
    if (recording_) {
        written.replay(found_, old, fresh, nullptr, true);
        priced = &written;
    }
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context) return false;
    total = packedSize(context, priced->control_) + packedSize(context, priced->differences_) + packedSize(context, priced->literals_);
    ZSTD_freeCCtx(context);
    return true;
}

std::unique_ptr<SegmentWriter> matchCheapest(const OldIndex& index, const unsigned char* fresh, std::uint64_t begin,
                                             std::uint64_t end, bool recording, std::atomic<std::uint64_t>* progress,
                                             unsigned threads) {
    constexpr std::size_t kCount = sizeof kSettings / sizeof kSettings[0];
    std::unique_ptr<SegmentWriter> parses[kCount];
    std::uint64_t prices[kCount] = {};
    bool priced[kCount] = {};
    bool failed[kCount] = {};
    const auto parse = [&](std::size_t i) {
        try {
            parses[i].reset(recording ? new SegmentWriter(begin) : new SegmentWriter);
            matchRange(index, fresh, begin, end, *parses[i], i == 0 ? progress : nullptr, kSettings[i]);
            priced[i] = parses[i]->price(index.old(), fresh, prices[i]);
        } catch (const std::bad_alloc&) {
            failed[i] = true;
        }
    };
    parse(0);
    if (failed[0]) throw std::bad_alloc();
    if (!priced[0]) return nullptr;
    // A stretch the first parse found almost nowhere in the old file (new compressed data)
    // gives the others nothing to choose.
    const auto newEnough = [&](const SegmentWriter& best) {
        return best.added() >= (end - begin) - (end - begin) / kNewEnough;
    };
    if (newEnough(*parses[0])) return std::move(parses[0]);
    // The others at once when there are threads for them; the choice is made in their order,
    // as if one at a time, so a parse the one before makes unneeded is dropped.
    if (threads > 1)
        parallelFor(kCount - 1, threads, [&](std::size_t i) { parse(i + 1); });
    std::size_t best = 0;
    for (std::size_t i = 1; i < kCount; ++i) {
        if (i > 1 && newEnough(*parses[best])) break;
        if (threads <= 1) parse(i);
        if (failed[i]) throw std::bad_alloc();
        if (!priced[i]) return nullptr;
        if (prices[i] < prices[best]) best = i;
    }
    return std::move(parses[best]);
}

}  // namespace delta
