// Hash-index matcher. Matches are found at every offset of the new file against blocks of the
// whole old file, taken greedily, grown backwards over the literals before them and forwards
// with a score that accepts byte-wise differences where most bytes agree (code after a
// rebuild), as binary patchers do, until a longer exact match at another offset takes over;
// the stretch between matches becomes literals. Every byte is
// looked at a bounded number of times: a match is consumed by as many bytes as were compared
// to find it, and a grown match overshoots its end by a bounded amount.
#include "compact/matcher_hash.h"

#include <algorithm>
#include <cstring>

#include "compact/delta_encoder.h"

namespace delta {

namespace {

constexpr std::uint64_t kBlock = 8;
constexpr unsigned kProbes = 4;
// A match that goes on at the last copy's offset must be this long to be worth its
// instruction (one at a new offset: as long as the caller's settings say).
constexpr std::int64_t kMinRepeat = 8;
// Growing a match backwards stops once its score (agreeing bytes less differing ones) has
// fallen this far below its best; forwards, by the slack the caller gives.
constexpr std::int64_t kBackSlack = 4;
// While a match grows, a longer exact match at another offset is looked for this often among
// the differing bytes, and taken from this length.
constexpr std::int64_t kProbeGap = 4;
constexpr std::int64_t kSwitchMatch = 16;
// Both are compared over at most this many bytes, so that a probe costs bounded work.
constexpr std::uint64_t kProbeSpan = 256;
// Equal stretches at least this long inside a grown match are exact copies, which cost the
// reader no decompression; shorter ones stay inside the copy with differences, since two
// instructions cost more than the zero difference bytes compress to.
constexpr std::int64_t kMinExactRun = 512;
constexpr std::int64_t kProgressStep = 1 << 20;

std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

std::uint64_t commonLength(const unsigned char* a, const unsigned char* b, std::uint64_t limit) {
    std::uint64_t n = 0;
    while (n + 8 <= limit) {
        const std::uint64_t x = load64(a + n) ^ load64(b + n);
        if (x) return n + static_cast<std::uint64_t>(__builtin_ctzll(x) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

std::uint64_t OldIndex::hash(const unsigned char* at) const { return load64(at) * 0x9E3779B97F4A7C15ull; }

bool OldIndex::build(const unsigned char* old, std::uint64_t size, unsigned bits) {
    old_ = old;
    size_ = size;
    slots_.clear();
    if (size < kBlock) return true;
    const std::uint64_t positions = size - kBlock + 1;
    const std::uint64_t entries = std::uint64_t{1} << (bits - 1);
    stride_ = std::max<std::uint64_t>(1, (positions + entries - 1) / entries);
    const std::uint64_t count = (positions + stride_ - 1) / stride_;
    bits_ = 10;
    while ((std::uint64_t{1} << bits_) < 2 * count && bits_ < bits) ++bits_;
    positionBits_ = 1;
    while ((std::uint64_t{1} << positionBits_) <= count) ++positionBits_;
    try {
        slots_.assign(std::size_t{1} << bits_, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::uint64_t mask = (std::uint64_t{1} << bits_) - 1;
    const unsigned tagBits = 32 - positionBits_;
    // In batches whose slots are fetched ahead: the table is far larger than the caches.
    constexpr unsigned kBatch = 32;
    std::uint64_t hashes[kBatch];
    for (std::uint64_t first = 0; first < count; first += kBatch) {
        const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(kBatch, count - first));
        for (unsigned k = 0; k < n; ++k) {
            hashes[k] = hash(old + (first + k) * stride_);
            __builtin_prefetch(&slots_[(hashes[k] >> (64 - bits_)) & mask], 1);
        }
        for (unsigned k = 0; k < n; ++k) {
            const std::uint64_t slot = hashes[k] >> (64 - bits_);
            const std::uint64_t tag = tagBits == 0 ? 0 : (hashes[k] >> (64 - bits_ - tagBits)) & ((std::uint64_t{1} << tagBits) - 1);
            const auto entry = static_cast<std::uint32_t>((first + k + 1) | tag << positionBits_);
            for (unsigned i = 0; i < kProbes; ++i) {
                std::uint32_t& s = slots_[(slot + i) & mask];
                if (s == 0) {
                    s = entry;
                    break;
                }
            }
        }
    }
    return true;
}

void OldIndex::prefetch(const unsigned char* fresh) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash(fresh) >> (64 - bits_)]);
}

void OldIndex::best(const unsigned char* fresh, std::uint64_t limit, std::uint64_t& pos, std::uint64_t& len) const {
    if (slots_.empty() || limit < kBlock) return;
    const std::uint64_t h = hash(fresh);
    const std::uint64_t mask = (std::uint64_t{1} << bits_) - 1;
    const unsigned tagBits = 32 - positionBits_;
    const std::uint64_t tag = tagBits == 0 ? 0 : (h >> (64 - bits_ - tagBits)) & ((std::uint64_t{1} << tagBits) - 1);
    const std::uint64_t key = load64(fresh);
    for (unsigned i = 0; i < kProbes; ++i) {
        const std::uint32_t entry = slots_[((h >> (64 - bits_)) + i) & mask];
        if (entry == 0) return;
        if (tagBits != 0 && (entry >> positionBits_) != tag) continue;
        const std::uint64_t p = ((entry & ((std::uint64_t{1} << positionBits_) - 1)) - 1) * stride_;
        if (load64(old_ + p) != key) continue;
        const std::uint64_t n = kBlock + commonLength(old_ + p + kBlock, fresh + kBlock, std::min(limit, size_ - p) - kBlock);
        if (n > len) {
            len = n;
            pos = p;
        }
    }
}

namespace {

class Matcher {
public:
    Matcher(const OldIndex& index, const unsigned char* fresh, std::int64_t begin, std::int64_t end, SegmentWriter& out,
            std::atomic<std::uint64_t>* progress, const MatchSettings& settings)
        : index_(index), old_(index.old()), m_(static_cast<std::int64_t>(index.size())), new_(fresh), begin_(begin),
          end_(end), out_(out), progress_(progress), reported_(begin), settings_(settings) {}

    void run();

private:
    // The longest match at `scan`: at the last copy's offset, else among the indexed blocks.
    std::int64_t search(std::int64_t scan, std::int64_t offset, std::int64_t& pos) const;
    // How far a match whose exact part ends at new `fresh`, old `old` grows on forwards.
    std::int64_t growForwards(std::int64_t fresh, std::int64_t old) const;
    // How far a match starting at new `fresh`, old `old` grows on backwards, over at most
    // `limit` bytes, by the score growForwards uses.
    std::int64_t growBackwards(std::int64_t fresh, std::int64_t old, std::int64_t limit) const;
    void emitGrown(std::int64_t newStart, std::int64_t oldStart, std::int64_t length);
    void report(std::int64_t scan) {
        if (!progress_ || scan - reported_ < kProgressStep) return;
        progress_->fetch_add(static_cast<std::uint64_t>(scan - reported_), std::memory_order_relaxed);
        reported_ = scan;
    }

    const OldIndex& index_;
    const unsigned char* old_;
    std::int64_t m_;
    const unsigned char* new_;
    std::int64_t begin_;
    std::int64_t end_;
    SegmentWriter& out_;
    std::atomic<std::uint64_t>* progress_;
    std::int64_t reported_;
    MatchSettings settings_;
};

std::int64_t Matcher::search(std::int64_t scan, std::int64_t offset, std::int64_t& pos) const {
    const std::int64_t aligned = scan + offset;
    if (aligned >= 0 && aligned < m_) {
        const auto n = static_cast<std::int64_t>(
            commonLength(old_ + aligned, new_ + scan, static_cast<std::uint64_t>(std::min(m_ - aligned, end_ - scan))));
        if (n >= kMinRepeat) {
            pos = aligned;
            return n;
        }
    }
    std::uint64_t bestPos = 0;
    std::uint64_t bestLen = 0;
    index_.best(new_ + scan, static_cast<std::uint64_t>(end_ - scan), bestPos, bestLen);
    pos = static_cast<std::int64_t>(bestPos);
    return bestLen >= static_cast<std::uint64_t>(settings_.minMatch) ? static_cast<std::int64_t>(bestLen) : 0;
}

std::int64_t Matcher::growForwards(std::int64_t fresh, std::int64_t old) const {
    const std::int64_t limit = std::min(end_ - fresh, m_ - old);
    std::int64_t score = 0;
    std::int64_t best = 0;
    std::int64_t grown = 0;
    std::int64_t probed = 0;
    for (std::int64_t i = 0; i < limit;) {
        // Through equal stretches the score only grows: take them a word at a time.
        const auto run = static_cast<std::int64_t>(
            commonLength(old_ + old + i, new_ + fresh + i, static_cast<std::uint64_t>(limit - i)));
        i += run;
        score += run;
        if (score > best) {
            best = score;
            grown = i;
        }
        if (i == limit) break;
        ++i;
        if (--score < best - settings_.growSlack) break;
        // Where the bytes differ, a longer exact match at another offset ends this one: the
        // code after it moved by another amount (bsdiff's test: longer by more than 8 than
        // what the current offset gets right over the same bytes).
        if (i - probed >= kProbeGap && i + static_cast<std::int64_t>(kBlock) <= limit) {
            probed = i;
            std::uint64_t p = 0;
            std::uint64_t n = 0;
            index_.best(new_ + fresh + i, std::min<std::uint64_t>(kProbeSpan, static_cast<std::uint64_t>(end_ - fresh - i)),
                        p, n);
            if (n >= static_cast<std::uint64_t>(kSwitchMatch) && static_cast<std::int64_t>(p) != old + i) {
                std::int64_t agree = 0;
                const auto span = std::min<std::int64_t>(static_cast<std::int64_t>(n), limit - i);
                for (std::int64_t k = 0; k < span; ++k) agree += old_[old + i + k] == new_[fresh + i + k];
                if (static_cast<std::int64_t>(n) > agree + 8) break;
            }
        }
    }
    return grown;
}

std::int64_t Matcher::growBackwards(std::int64_t fresh, std::int64_t old, std::int64_t limit) const {
    limit = std::min(limit, old);
    std::int64_t score = 0;
    std::int64_t best = 0;
    std::int64_t grown = 0;
    for (std::int64_t i = 1; i <= limit; ++i) {
        score += old_[old - i] == new_[fresh - i] ? 1 : -1;
        if (score > best) {
            best = score;
            grown = i;
        } else if (score < best - kBackSlack) {
            break;
        }
    }
    return grown;
}

// A grown match: exact stretches become copies, the rest copies with differences.
void Matcher::emitGrown(std::int64_t newStart, std::int64_t oldStart, std::int64_t length) {
    std::int64_t i = 0;
    std::int64_t pending = 0;  // start of the stretch not yet written
    while (i < length) {
        if (new_[newStart + i] != old_[oldStart + i]) {
            ++i;
            continue;
        }
        const auto run = static_cast<std::int64_t>(
            commonLength(old_ + oldStart + i, new_ + newStart + i, static_cast<std::uint64_t>(length - i)));
        if (run >= kMinExactRun || i + run == length) {
            out_.copyWithDifferences(static_cast<std::uint32_t>(oldStart + pending), old_ + oldStart + pending,
                                     new_ + newStart + pending, static_cast<std::uint32_t>(i - pending));
            out_.copy(static_cast<std::uint32_t>(oldStart + i), static_cast<std::uint32_t>(run));
            pending = i + run;
        }
        i += run;
    }
    out_.copyWithDifferences(static_cast<std::uint32_t>(oldStart + pending), old_ + oldStart + pending,
                             new_ + newStart + pending, static_cast<std::uint32_t>(length - pending));
}

void Matcher::run() {
    std::int64_t scan = begin_;
    std::int64_t literals = begin_;  // start of the stretch no match covers yet
    std::int64_t offset = 0;         // old position less new position of the last match
    while (scan < end_) {
        if (scan + 16 + static_cast<std::int64_t>(kBlock) <= end_) index_.prefetch(new_ + scan + 16);
        std::int64_t pos = 0;
        std::int64_t len = search(scan, offset, pos);
        if (len == 0) {
            ++scan;
            report(scan);
            continue;
        }
        while (scan > literals && pos > 0 && old_[pos - 1] == new_[scan - 1]) {
            --scan;
            --pos;
            ++len;
        }
        const std::int64_t back = growBackwards(scan, pos, scan - literals);
        scan -= back;
        pos -= back;
        len += back;
        out_.add(new_ + literals, static_cast<std::uint32_t>(scan - literals));
        len += growForwards(scan + len, pos + len);
        emitGrown(scan, pos, len);
        offset = pos - scan;
        scan += len;
        literals = scan;
        report(scan);
    }
    out_.add(new_ + literals, static_cast<std::uint32_t>(end_ - literals));
    if (progress_ && end_ > reported_) progress_->fetch_add(static_cast<std::uint64_t>(end_ - reported_));
}

}  // namespace

void matchRange(const OldIndex& index, const unsigned char* fresh, std::uint64_t begin, std::uint64_t end,
                SegmentWriter& out, std::atomic<std::uint64_t>* progress, const MatchSettings& settings) {
    Matcher matcher(index, fresh, static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end), out, progress,
                    settings);
    matcher.run();
}

}  // namespace delta
