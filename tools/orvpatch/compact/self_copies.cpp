// Self-copies of a new file: a rolling hash over it picks anchors by content, each indexed once
// it falls out of the zstd window behind the scan and each looked up there, a hit checked and
// stretched both ways;
// the payload then written with them as instructions and the rest as literals.
#include "compact/self_copies.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>

#include "compact/delta_encoder.h"
#include "format/delta_format.h"

namespace delta {

namespace {

// Hashed bytes; positions whose hash has 8 chosen bits 0 are anchors (one in 256 on average,
// chosen by content, so a repeat has the same anchors as its source), and only anchors are
// indexed and looked up: a repeat of kMinSelfCopy bytes holds one but for a chance of e^-15.
constexpr std::uint32_t kHashed = 64;
constexpr std::uint64_t kAnchorEvery = 256;
constexpr unsigned kMaxTableBits = 24;
// Copies that cover less than this write the payload again for nothing.
constexpr std::uint64_t kWorthCovering = 256u << 10;
// Literals of one segment before it goes to the payload writer.
constexpr std::uint32_t kSegmentLiterals = 4u << 20;
constexpr std::uint64_t kHashBase = 0x100000001B3ull;

std::uint64_t hashAt(const unsigned char* p) {
    std::uint64_t h = 0;
    for (std::uint32_t i = 0; i < kHashed; ++i) h = h * kHashBase + p[i];
    return h;
}

struct Anchor {
    std::uint64_t at;
    std::uint64_t mixed;  // its hash, mixed
};

std::uint64_t power(std::uint64_t base, std::uint32_t exponent) {
    std::uint64_t result = 1;
    while (exponent-- > 0) result *= base;
    return result;
}

}  // namespace

bool findSelfCopies(const unsigned char* fresh, std::uint64_t newSize, std::uint64_t window,
                    std::vector<SelfCopyFound>& found) {
    found.clear();
    if (newSize <= window + kHashed || newSize > 0xFFFFFFFFu) return true;
    unsigned bits = 10;
    while (bits < kMaxTableBits && (std::uint64_t{1} << bits) < 2 * (newSize / kAnchorEvery)) ++bits;
    std::vector<std::uint32_t> table;  // an anchor's position + 1, the latest of its hash; 0 none
    std::deque<Anchor> pending;  // anchors the window still reaches, in order
    try {
        table.assign(std::size_t{1} << bits, 0);
        const auto slot = [bits](std::uint64_t mixed) { return static_cast<std::size_t>(mixed >> (64 - bits)); };
        const std::uint64_t top = power(kHashBase, kHashed - 1);
        const std::uint64_t last = newSize - kHashed;  // the last position a hash covers
        std::uint64_t covered = 0;  // where the last copy ended
        std::uint64_t h = hashAt(fresh);
        for (std::uint64_t i = 0;; ++i) {
            const std::uint64_t mixed = h * 0x9E3779B97F4A7C15ull;
            if ((mixed >> 20 & (kAnchorEvery - 1)) == 0) {
                // Only anchors the window no longer reaches are looked up: a hit is far.
                for (; !pending.empty() && pending.front().at + window <= i; pending.pop_front())
                    table[slot(pending.front().mixed)] = static_cast<std::uint32_t>(pending.front().at + 1);
                const std::uint32_t hit = i >= covered ? table[slot(mixed)] : 0;
                if (hit != 0 && std::memcmp(fresh + (hit - 1), fresh + i, kHashed) == 0) {
                    std::uint64_t source = hit - 1;
                    std::uint64_t at = i;
                    const std::uint64_t distance = at - source;
                    std::uint64_t end = at + kHashed;
                    while (end < newSize && end - at < distance && fresh[end - distance] == fresh[end]) ++end;
                    while (at > covered && source > 0 && end - at < distance && fresh[source - 1] == fresh[at - 1]) {
                        --at;
                        --source;
                    }
                    if (end - at >= kMinSelfCopy) {
                        found.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(source),
                                         static_cast<std::uint32_t>(end - at)});
                        covered = end;
                    }
                }
                // Anchors inside a copy stay sources for later ones.
                pending.push_back({i, mixed});
            }
            if (i == last) break;
            h = (h - fresh[i] * top) * kHashBase + fresh[i + kHashed];
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The control stream's escape: an add of length 0, then the copy's length and distance.
void SegmentWriter::selfCopy(std::uint32_t distance, std::uint32_t length) {
    varint(kSelfCopyEscape);
    varint(length);
    varint(distance);
}

bool preferSelfCopies(const unsigned char* fresh, std::uint64_t newSize, unsigned threads, int level, std::uint32_t newCrc,
                      std::uint64_t giveUpAbove, std::vector<unsigned char>& payload, std::unique_ptr<SpillFile>* tail,
                      const std::function<bool()>& writeFirst, std::string& error) {
    const std::uint64_t window = std::uint64_t{1} << kMaxZstdWindowLog;
    std::vector<SelfCopyFound> found;
    if (!findSelfCopies(fresh, newSize, window, found)) {
        error = "not enough memory to index the new file's own blocks";
        return false;
    }
    std::uint64_t covering = 0;
    for (const SelfCopyFound& copy : found) covering += copy.length;
    if (covering < kWorthCovering) return true;

    // An empty first payload was given up: larger than giveUpAbove. Its end may be on disk.
    const std::uint64_t spilled = tail && *tail ? (*tail)->size() : 0;
    const std::uint64_t first = payload.empty() ? ~std::uint64_t{0} : payload.size() + spilled;
    std::vector<unsigned char>().swap(payload);
    if (tail) tail->reset();
    PayloadWriter writer;
    if (!writer.begin(threads, level, kMaxZstdWindowLog, newSize, error)) return false;
    writer.allowSelfCopies();
    SegmentWriter segment;
    std::uint32_t held = 0;  // literals in `segment`
    const auto flush = [&]() {
        if (!writer.append(segment)) return false;
        segment = SegmentWriter();
        held = 0;
        return true;
    };
    const auto literals = [&](std::uint64_t from, std::uint64_t to) {
        while (from < to) {
            const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(to - from, kSegmentLiterals - held));
            segment.add(fresh + from, piece);
            from += piece;
            held += piece;
            if (held == kSegmentLiterals && !flush()) return false;
        }
        return true;
    };
    std::uint64_t at = 0;
    for (const SelfCopyFound& copy : found) {
        if (!literals(at, copy.at)) {
            error = writer.fault();
            return false;
        }
        segment.selfCopy(copy.at - copy.source, copy.length);
        at = std::uint64_t{copy.at} + copy.length;
    }
    if (!literals(at, newSize) || !flush()) {
        error = writer.fault();
        return false;
    }
    if (!writer.finish(newCrc, payload, error)) return false;
    if (payload.size() <= giveUpAbove && payload.size() < first) return true;
    std::vector<unsigned char>().swap(payload);
    return first == ~std::uint64_t{0} || writeFirst();
}

}  // namespace delta
