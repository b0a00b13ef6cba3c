// Hash-index matcher. The old file's 8-byte blocks are indexed at a stride that keeps the
// index at most 32 MiB whatever the file size (every offset for files up to 8 MiB); the new
// file is searched at every offset. Matches are grown with a score that accepts byte-wise
// differences where most bytes agree (code after a rebuild), as binary patchers do; the
// stretch between matches becomes literals.
#include "compact/matcher_hash.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "compact/delta_encoder.h"

namespace delta {

namespace {

constexpr std::uint64_t kBlock = 8;
constexpr std::uint64_t kMaxIndexed = 1u << 23;
constexpr unsigned kProbes = 4;
// Equal stretches at least this long inside a grown match are exact copies, which cost the
// reader no decompression; shorter ones stay inside the copy with differences, since two
// instructions cost more than the zero difference bytes compress to.
constexpr std::uint64_t kMinExactRun = 512;
constexpr std::uint64_t kProgressStep = 1u << 20;

std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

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

// How many of the n byte pairs a[i], b[i] are equal.
std::uint64_t equalCount(const unsigned char* a, const unsigned char* b, std::uint64_t n) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    std::uint64_t count = 0;
    std::uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t x = load64(a + i) ^ load64(b + i);
        // The top bit of each byte of y is set exactly where x has a zero byte.
        const std::uint64_t y = ~(((x & low7) + low7) | x | low7);
        count += static_cast<std::uint64_t>(__builtin_popcountll(y));
    }
    for (; i < n; ++i) count += a[i] == b[i];
    return count;
}

class OldIndex {
public:
    bool build(const unsigned char* old, std::uint64_t size) {
        old_ = old;
        size_ = size;
        if (size < kBlock) return true;
        const std::uint64_t positions = size - kBlock + 1;
        stride_ = std::max<std::uint64_t>(1, (positions + kMaxIndexed - 1) / kMaxIndexed);
        const std::uint64_t count = (positions + stride_ - 1) / stride_;
        bits_ = 10;
        while ((std::uint64_t{1} << bits_) < count && bits_ < 23) ++bits_;
        try {
            slots_.assign(std::size_t{1} << bits_, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        const std::uint64_t mask = (std::uint64_t{1} << bits_) - 1;
        // In batches whose slots are fetched ahead: the table is far larger than the caches.
        constexpr unsigned kBatch = 32;
        std::uint64_t hashes[kBatch];
        for (std::uint64_t first = 0; first < positions; first += kBatch * stride_) {
            unsigned n = 0;
            for (std::uint64_t p = first; p < positions && n < kBatch; p += stride_, ++n) {
                hashes[n] = slotOf(load64(old + p));
                __builtin_prefetch(&slots_[hashes[n] & mask], 1);
            }
            for (unsigned k = 0; k < n; ++k) {
                const std::uint64_t p = first + k * stride_;
                for (unsigned i = 0; i < kProbes; ++i) {
                    std::uint32_t& slot = slots_[(hashes[k] + i) & mask];
                    if (slot == 0) {
                        slot = static_cast<std::uint32_t>(p + 1);
                        break;
                    }
                }
            }
        }
        return true;
    }

    // Asks for the slot of the block at `fresh` ahead of its lookup.
    void prefetch(const unsigned char* fresh) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[slotOf(load64(fresh)) & ((std::uint64_t{1} << bits_) - 1)]);
    }

    // The longest match for fresh[0, limit) among the indexed blocks equal to its first 8.
    void best(const unsigned char* fresh, std::uint64_t limit, std::uint64_t& pos, std::uint64_t& len) const {
        if (slots_.empty() || limit < kBlock) return;
        const std::uint64_t key = load64(fresh);
        const std::uint64_t h = slotOf(key);
        const std::uint64_t mask = (std::uint64_t{1} << bits_) - 1;
        for (unsigned i = 0; i < kProbes; ++i) {
            const std::uint32_t slot = slots_[(h + i) & mask];
            if (slot == 0) return;
            const std::uint64_t p = slot - 1;
            if (load64(old_ + p) != key) continue;
            const std::uint64_t n = kBlock + commonLength(old_ + p + kBlock, fresh + kBlock,
                                                          std::min(limit, size_ - p) - kBlock);
            if (n > len) {
                len = n;
                pos = p;
            }
        }
    }

private:
    std::uint64_t slotOf(std::uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> (64 - bits_); }

    const unsigned char* old_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t stride_ = 1;
    unsigned bits_ = 10;
    std::vector<std::uint32_t> slots_;
};

class Matcher {
public:
    Matcher(const unsigned char* old, std::int64_t oldSize, const unsigned char* fresh, std::int64_t newSize,
            PayloadWriter& writer, std::atomic<std::uint64_t>* progress)
        : old_(old), m_(oldSize), new_(fresh), n_(newSize), writer_(writer), progress_(progress) {}

    bool run(const OldIndex& index);

private:
    bool sameAt(std::int64_t newPos, std::int64_t offset) const {
        const std::int64_t o = newPos + offset;
        return o >= 0 && o < m_ && old_[o] == new_[newPos];
    }
    // Longest match at `scan`: the indexed candidates and the current alignment.
    std::int64_t search(const OldIndex& index, std::int64_t scan, std::int64_t offset, std::int64_t& pos) const {
        std::uint64_t bestPos = 0;
        std::uint64_t bestLen = 0;
        const std::int64_t aligned = scan + offset;
        if (aligned >= 0 && aligned < m_) {
            bestLen = commonLength(old_ + aligned, new_ + scan,
                                   static_cast<std::uint64_t>(std::min(m_ - aligned, n_ - scan)));
            bestPos = static_cast<std::uint64_t>(aligned);
        }
        index.best(new_ + scan, static_cast<std::uint64_t>(n_ - scan), bestPos, bestLen);
        pos = static_cast<std::int64_t>(bestPos);
        return static_cast<std::int64_t>(bestLen);
    }
    bool emitGrown(std::int64_t newStart, std::int64_t oldStart, std::int64_t length);
    void report(std::int64_t scan) {
        if (!progress_ || scan - reported_ < static_cast<std::int64_t>(kProgressStep)) return;
        progress_->fetch_add(static_cast<std::uint64_t>(scan - reported_), std::memory_order_relaxed);
        reported_ = scan;
    }

    const unsigned char* old_;
    std::int64_t m_;
    const unsigned char* new_;
    std::int64_t n_;
    PayloadWriter& writer_;
    std::atomic<std::uint64_t>* progress_;
    std::int64_t reported_ = 0;
};

// A grown match: exact stretches become copies, the rest copies with differences.
bool Matcher::emitGrown(std::int64_t newStart, std::int64_t oldStart, std::int64_t length) {
    std::int64_t i = 0;
    std::int64_t pending = 0;  // start of the stretch not yet written
    while (i < length) {
        if (new_[newStart + i] != old_[oldStart + i]) {
            ++i;
            continue;
        }
        const std::int64_t run = static_cast<std::int64_t>(commonLength(
            old_ + oldStart + i, new_ + newStart + i, static_cast<std::uint64_t>(length - i)));
        if (run >= static_cast<std::int64_t>(kMinExactRun) || i + run == length) {
            if (i > pending &&
                !writer_.copyWithDifferences(static_cast<std::uint32_t>(oldStart + pending), old_ + oldStart + pending,
                                             new_ + newStart + pending, static_cast<std::uint32_t>(i - pending)))
                return false;
            if (!writer_.copy(static_cast<std::uint32_t>(oldStart + i), static_cast<std::uint32_t>(run))) return false;
            pending = i + run;
        }
        i += run;
    }
    if (length > pending)
        return writer_.copyWithDifferences(static_cast<std::uint32_t>(oldStart + pending), old_ + oldStart + pending,
                                           new_ + newStart + pending, static_cast<std::uint32_t>(length - pending));
    return true;
}

bool Matcher::run(const OldIndex& index) {
    std::int64_t scan = 0;
    std::int64_t len = 0;
    std::int64_t pos = 0;
    std::int64_t lastScan = 0;
    std::int64_t lastPos = 0;
    std::int64_t lastOffset = 0;
    while (scan < n_) {
        std::int64_t oldScore = 0;
        std::int64_t scored = scan += len;
        for (; scan < n_; ++scan) {
            if (scan + 16 + static_cast<std::int64_t>(kBlock) <= n_) index.prefetch(new_ + scan + 16);
            len = search(index, scan, lastOffset, pos);
            if (scored < scan + len) {
                // Only the stretch that lies inside the old file can agree.
                const std::int64_t from = std::max(scored, -lastOffset);
                const std::int64_t to = std::min(scan + len, m_ - lastOffset);
                if (from < to)
                    oldScore += static_cast<std::int64_t>(equalCount(old_ + from + lastOffset, new_ + from,
                                                                     static_cast<std::uint64_t>(to - from)));
                scored = scan + len;
            }
            // A match the current alignment already explains is taken in stride; a new one
            // must beat it by more than an instruction costs.
            if ((len == oldScore && len != 0) || len > oldScore + 8) break;
            if (sameAt(scan, lastOffset)) --oldScore;
            report(scan);
        }
        report(scan);
        if (len == oldScore && scan != n_) continue;

        // Grow the previous match forwards while at least half its bytes agree.
        std::int64_t lenf = 0;
        const std::int64_t forwardLimit = std::min(scan - lastScan, m_ - lastPos);
        for (std::int64_t i = 0, s = 0, best = 0; i < forwardLimit;) {
            // Through equal stretches the score only grows: take them a word at a time.
            const std::int64_t run = static_cast<std::int64_t>(commonLength(
                old_ + lastPos + i, new_ + lastScan + i, static_cast<std::uint64_t>(forwardLimit - i)));
            if (run > 0) {
                s += run;
                i += run;
            } else {
                ++i;
            }
            if (s * 2 - i > best * 2 - lenf) {
                best = s;
                lenf = i;
            }
        }
        // And the new one backwards.
        std::int64_t lenb = 0;
        if (scan < n_) {
            for (std::int64_t i = 1, s = 0, best = 0; scan >= lastScan + i && pos >= i; ++i) {
                if (old_[pos - i] == new_[scan - i]) ++s;
                if (s * 2 - i > best * 2 - lenb) {
                    best = s;
                    lenb = i;
                }
            }
        }
        // Where they overlap, split at the point that keeps the most agreeing bytes.
        if (lastScan + lenf > scan - lenb) {
            const std::int64_t overlap = (lastScan + lenf) - (scan - lenb);
            std::int64_t s = 0;
            std::int64_t best = 0;
            std::int64_t split = 0;
            for (std::int64_t i = 0; i < overlap; ++i) {
                if (new_[lastScan + lenf - overlap + i] == old_[lastPos + lenf - overlap + i]) ++s;
                if (new_[scan - lenb + i] == old_[pos - lenb + i]) --s;
                if (s > best) {
                    best = s;
                    split = i + 1;
                }
            }
            lenf += split - overlap;
            lenb -= split;
        }
        if (!emitGrown(lastScan, lastPos, lenf)) return false;
        const std::int64_t literalStart = lastScan + lenf;
        const std::int64_t literalEnd = scan - lenb;
        if (literalEnd > literalStart &&
            !writer_.add(new_ + literalStart, static_cast<std::uint32_t>(literalEnd - literalStart)))
            return false;
        lastScan = scan - lenb;
        lastPos = pos - lenb;
        lastOffset = pos - scan;
    }
    if (progress_ && n_ > reported_) progress_->fetch_add(static_cast<std::uint64_t>(n_ - reported_));
    return true;
}

}  // namespace

bool matchInto(const unsigned char* old, std::uint64_t oldSize, const unsigned char* fresh, std::uint64_t newSize,
               PayloadWriter& writer, std::atomic<std::uint64_t>* progress) {
    OldIndex index;
    if (!index.build(old, oldSize)) return false;
    Matcher matcher(old, static_cast<std::int64_t>(oldSize), fresh, static_cast<std::int64_t>(newSize), writer,
                    progress);
    return matcher.run(index);
}

}  // namespace delta
