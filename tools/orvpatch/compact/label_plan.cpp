// Label learning: the votes of the fields of every copy with differences, sorted by old target;
// each target's most voted new target kept when enough fields vote for it. And the tables'
// bytes at the head of the control stream (docs/package-format.md).
#include "compact/label_plan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "compact/exe_refs.h"
#include "decode/label_scan.h"
#include "compact/matcher_hash.h"
#include "compact/parallel_work.h"
#include "compact/parse_choice.h"
#include "format/label_format.h"
#include "format/le_bytes.h"

namespace delta {

namespace {

// Votes kept at most (12 bytes each): beyond, the rest of the file is not looked at.
constexpr std::size_t kMaxVotes = 16u << 20;
// A scanned copy takes this many bytes of the exact copy before it (an opcode, or 0F and one).
constexpr std::uint32_t kScanLead = 2;
// A field predicted spares about this many compressed difference bytes (4 nearly random ones,
// less the two bits of kind in its zero run's number).
constexpr std::uint64_t kFieldSaves = 3;

struct Vote {
    std::uint32_t key;
    std::uint32_t value;
    unsigned kind;
};

std::uint64_t zigzag(std::int64_t v) { return v < 0 ? (static_cast<std::uint64_t>(-(v + 1)) << 1) | 1 : static_cast<std::uint64_t>(v) << 1; }

std::size_t varintBytes(std::uint64_t v) {
    std::size_t n = 1;
    for (; v >= 0x80; v >>= 7) ++n;
    return n;
}

// The tables' bytes before compression.
std::uint64_t tableBytes(const LabelTable& labels) {
    std::uint64_t bytes = 0;
    for (const auto& table : labels.byKind) {
        bytes += varintBytes(table.size());
        std::uint32_t key = 0;
        std::int64_t shift = 0;
        for (const Label& l : table) {
            const std::int64_t next = std::int64_t{l.newTarget} - l.oldTarget;
            bytes += varintBytes(l.oldTarget - key) + varintBytes(zigzag(next - shift));
            key = l.oldTarget;
            shift = next;
        }
    }
    return bytes;
}

// The votes of the copies with differences of `found`, each copy's from collect(f, votes),
// segment by segment on `threads` threads: the same votes in the same order as one pass in
// order that stops taking copies once kMaxVotes are held. A batch of segments at a time, so
// that the votes held beside those kept stay a few segments' worth.
template <typename Vote, typename Collect>
std::vector<Vote> collectVotes(const std::vector<std::vector<Found>>& found, unsigned threads, Collect collect) {
    std::vector<Vote> votes;
    const std::size_t batch = std::max(1u, threads);
    for (std::size_t first = 0; first < found.size() && votes.size() < kMaxVotes; first += batch) {
        const std::size_t count = std::min(batch, found.size() - first);
        std::vector<std::vector<Vote>> local(count);
        std::vector<std::vector<std::size_t>> ends(count);  // of each copy's votes in local
        std::atomic<bool> outOfMemory{false};
        parallelFor(count, threads, [&](std::size_t i) {
            try {
                for (const Found& f : found[first + i]) {
                    if (f.op != kCopyWithDifferences || local[i].size() >= kMaxVotes) continue;
                    collect(f, local[i]);
                    ends[i].push_back(local[i].size());
                }
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        });
        if (outOfMemory) throw std::bad_alloc();
        for (std::size_t i = 0; i < count && votes.size() < kMaxVotes; ++i) {
            std::size_t taken = 0;
            for (const std::size_t end : ends[i]) {
                taken = end;
                if (votes.size() + end >= kMaxVotes) break;
            }
            votes.insert(votes.end(), local[i].begin(), local[i].begin() + static_cast<std::ptrdiff_t>(taken));
        }
    }
    return votes;
}

}  // namespace

bool planLabels(const std::vector<std::vector<Found>>& found, const unsigned char* old, std::uint64_t oldSize,
                const unsigned char* fresh, std::uint64_t newSize, const ReferenceMap* map, LabelTable& labels,
                unsigned threads) {
    labels = LabelTable();
    const ImageShape oldShape = imageShape(old, oldSize);
    const ImageShape newShape = imageShape(fresh, newSize);
    if (!oldShape.image || !newShape.image || oldShape.x64 != newShape.x64) return false;
    const bool x64 = newShape.x64;
    const auto absolute = [](const ImageShape& shape, std::uint32_t v) {
        return v >= shape.absoluteLow && v < shape.absoluteHigh;
    };
    std::vector<Vote> votes = collectVotes<Vote>(found, threads, [&](const Found& f, std::vector<Vote>& into) {
            const unsigned char* o = old + f.source;
            const unsigned char* n = fresh + f.newStart;
            std::uint32_t free = 0;
            for (std::uint32_t at = 0; at < f.length; ++at) {
                at += static_cast<std::uint32_t>(commonLength(o + at, n + at, f.length - at));
                if (at == f.length) break;
                for (std::uint32_t back = 0; back < 4 && back <= at; ++back) {
                    const std::uint32_t s = at - back;
                    if (s < free || s + 4 > f.length) continue;
                    const std::uint32_t before = le::u32(o + s);
                    const std::uint32_t after = le::u32(n + s);
                    const std::uint32_t q = f.source + s;
                    const std::uint32_t p = f.newStart + s;
                    unsigned kind = 0;
                    if (mayBeRelativeField(fresh, p, x64) && mayBeRelativeField(old, q, x64)) {
                        into.push_back({q + 4u + before, p + 4u + after, kRelative32});
                        kind = kRelative32;
                    } else if (absolute(oldShape, before) && absolute(newShape, after)) {
                        into.push_back({before, after, kAbsolute32});
                        kind = kAbsolute32;
                    }
                    if (kind == 0) continue;
                    free = s + 4;
                    at = free - 1;
                    break;
                }
            }
        });
    parallelSort(votes, threads, [](const Vote& a, const Vote& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.key != b.key ? a.key < b.key : a.value < b.value;
    });
    struct Kept {
        Label label;
        unsigned kind;
        std::size_t votes;
    };
    std::vector<Kept> kept;
    for (std::size_t i = 0; i < votes.size();) {
        std::size_t end = i;
        std::size_t best = i;
        std::size_t bestCount = 0;
        while (end < votes.size() && votes[end].kind == votes[i].kind && votes[end].key == votes[i].key) {
            std::size_t same = end;
            while (same < votes.size() && votes[same].kind == votes[end].kind && votes[same].key == votes[end].key &&
                   votes[same].value == votes[end].value)
                ++same;
            if (same - end > bestCount) {
                bestCount = same - end;
                best = end;
            }
            end = same;
        }
        const Vote& v = votes[best];
        bool predicted = false;
        if (map) {
            predicted = v.kind == kRelative32 ? map->predict(kRelative32, v.key - 4u, 0, 0) + 4u == v.value
                                              : map->predict(kAbsolute32, v.key, 0, 0) == v.value;
        }
        if (!predicted) kept.push_back({{v.key, v.value}, v.kind, bestCount});
        i = end;
    }
    if (kept.size() > kMaxLabels) {
        std::nth_element(kept.begin(), kept.begin() + kMaxLabels, kept.end(),
                         [](const Kept& a, const Kept& b) { return a.votes > b.votes; });
        kept.resize(kMaxLabels);
    }
    std::uint64_t covered = 0;
    for (const Kept& k : kept) {
        labels.byKind[k.kind - 1].push_back(k.label);
        covered += k.votes;
    }
    for (auto& table : labels.byKind)
        std::sort(table.begin(), table.end(), [](const Label& a, const Label& b) { return a.oldTarget < b.oldTarget; });
    // Worth it when the fields it is expected to spare outweigh the tables' bytes.
    const std::uint64_t cost = tableBytes(labels);
    if (covered * kFieldSaves <= cost) labels = LabelTable();
    return !labels.empty() && labels.index();
}

bool PayloadWriter::labelTables(const LabelTable& labels) {
    features_ = runsApart(features_) ? kLabelledReferencesRunsApart : kLabelledReferences;
    return tables(labels);
}

bool PayloadWriter::scannedLabels(const ScannedLabels& scanned) {
    if (scanned.range.size == 0) {
        features_ = kScannedReferences;
        return varint(scanned.mode) && tables(scanned.labels);
    }
    features_ = kScannedAddresses;
    return varint(scanned.mode) && varint(scanned.range.low) && varint(scanned.range.size) && tables(scanned.labels);
}

bool PayloadWriter::tables(const LabelTable& labels) {
    for (const auto& table : labels.byKind) {
        if (!varint(table.size())) return false;
        std::uint32_t key = 0;
        std::int64_t shift = 0;
        for (const Label& l : table) {
            const std::int64_t next = std::int64_t{l.newTarget} - l.oldTarget;
            if (!varint(l.oldTarget - key) || !varint(zigzag(next - shift))) return false;
            key = l.oldTarget;
            shift = next;
        }
    }
    return true;
}

bool planScannedLabels(const std::vector<std::vector<Found>>& found, const unsigned char* old, std::uint64_t oldSize,
                       const unsigned char* fresh, std::uint64_t newSize, ScannedLabels& scanned, bool addresses,
                       unsigned threads) {
    scanned = ScannedLabels();
    const ImageShape oldShape = imageShape(old, oldSize);
    const ImageShape newShape = imageShape(fresh, newSize);
    if (!oldShape.image || !newShape.image || oldShape.x64 != newShape.x64) return false;
    const unsigned mode = newShape.x64 ? kScanX64 : kScanX86;
    // The old image's addresses (their low halves in PE32+): the scan looks at old values.
    ScanRange range;
    if (addresses) {
        if (oldShape.absoluteHigh <= oldShape.absoluteLow) return false;
        range.low = oldShape.absoluteLow;
        range.size = oldShape.absoluteHigh - oldShape.absoluteLow;
    }
    // 12 bytes, not 16: a large executable's votes reach kMaxVotes, and while the vector grows
    // its old and new buffers are held at once (331 MB file: 384 MB of votes at the peak).
    struct Vote {
        std::uint32_t key;
        std::uint32_t target;
        std::uint8_t kind;
        bool unchanged;
    };
    static_assert(sizeof(Vote) == 12, "votes are kept by the million");
    // The fields the reader's scan looks at, as if every changed one had a label.
    std::vector<Vote> votes = collectVotes<Vote>(found, threads, [&](const Found& f, std::vector<Vote>& into) {
            // From the bytes the scan of its copy will start at (replayScanned).
            const std::uint32_t lead = std::min({kScanLead, f.source, f.newStart});
            const std::uint32_t source = f.source - lead;
            const std::uint32_t newStart = f.newStart - lead;
            const std::uint32_t length = f.length + lead;
            const unsigned char* o = old + source;
            const unsigned char* n = fresh + newStart;
            bool escape = false;
            for (std::uint32_t i = 0; i < length;) {
                if (range.size != 0 && length - i >= 4) {
                    const std::uint32_t before = le::u32(o + i);
                    if (range.holds(before)) {
                        const std::uint32_t after = le::u32(n + i);
                        into.push_back({before, after, static_cast<std::uint8_t>(kAbsolute32), before == after});
                        if (before != after) {
                            i += 4;
                            escape = false;
                            continue;
                        }
                    }
                }
                const unsigned kind = fieldAfter(o[i], escape, mode);
                escape = o[i] == 0x0F;
                if (kind != 0 && length - i >= 5) {
                    const std::uint32_t at = i + 1;
                    const std::uint32_t before = le::u32(o + at);
                    const std::uint32_t after = le::u32(n + at);
                    const std::uint32_t target = kind == kRelative32 ? newStart + at + 4u + after : after;
                    into.push_back({labelKey(kind, before, source + at), target, static_cast<std::uint8_t>(kind), before == after});
                    if (before != after) {
                        i = at + 4;
                        escape = false;
                        continue;
                    }
                }
                ++i;
            }
        });
    // Votes equal in the order's terms count alike in whichever order they come.
    parallelSort(votes, threads, [](const Vote& a, const Vote& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.key != b.key ? a.key < b.key : a.target < b.target;
    });
    struct Kept {
        Label label;
        unsigned kind;
        std::size_t gain;
    };
    std::vector<Kept> kept;
    for (std::size_t i = 0; i < votes.size();) {
        std::size_t end = i;
        std::size_t unchanged = 0;
        std::size_t best = i;
        std::size_t bestCount = 0;
        std::size_t bestUnchanged = 0;
        while (end < votes.size() && votes[end].kind == votes[i].kind && votes[end].key == votes[i].key) {
            std::size_t same = end;
            std::size_t sameUnchanged = 0;
            while (same < votes.size() && votes[same].kind == votes[end].kind && votes[same].key == votes[end].key &&
                   votes[same].target == votes[end].target) {
                sameUnchanged += votes[same].unchanged;
                ++same;
            }
            unchanged += sameUnchanged;
            if (same - end > bestCount) {
                bestCount = same - end;
                bestUnchanged = sameUnchanged;
                best = end;
            }
            end = same;
        }
        // With the label its fields come out right, without it the unchanged ones; a label
        // that spares a single field costs about as much as it spares (kept from two on, the
        // corpus's executables were 1.7 % smaller than from one on). An address of the range
        // is kept from one on here and thinned below: most are named by a few fields only.
        const std::size_t without = unchanged;
        const std::size_t with = bestCount;
        const std::size_t least = range.size != 0 && votes[best].kind == kAbsolute32 ? 0 : 1;
        if (with > without + least + (bestUnchanged == bestCount ? with : 0))
            kept.push_back({{votes[best].key, votes[best].target}, votes[best].kind, with - without});
        i = end;
    }
    if (range.size != 0) {
        // An address label that spares one field is kept where the label before or after it
        // moved as far, which the table codes in a byte (7-Zip's 7za.exe 1.8 % smaller than with
        // all kept, 0.7 % than from two on; an Inno Setup compiler's ISCC.exe 0.2 % and 1.7 %).
        std::vector<Kept> thinned;
        const auto shift = [](const Kept& k) { return std::int64_t{k.label.newTarget} - k.label.oldTarget; };
        const auto alike = [&](std::size_t k, std::size_t other) {
            return other < kept.size() && kept[other].kind == kept[k].kind && shift(kept[other]) == shift(kept[k]);
        };
        for (std::size_t k = 0; k < kept.size(); ++k)  // in order of kind, then old target
            if (kept[k].kind != kAbsolute32 || kept[k].gain >= 2 || (k > 0 && alike(k, k - 1)) || alike(k, k + 1))
                thinned.push_back(kept[k]);
        kept.swap(thinned);
    }
    if (kept.size() > kMaxLabels) {
        std::nth_element(kept.begin(), kept.begin() + kMaxLabels, kept.end(),
                         [](const Kept& a, const Kept& b) { return a.gain > b.gain; });
        kept.resize(kMaxLabels);
    }
    for (const Kept& k : kept) scanned.labels.byKind[k.kind - 1].push_back(k.label);
    for (auto& table : scanned.labels.byKind)
        std::sort(table.begin(), table.end(), [](const Label& a, const Label& b) { return a.oldTarget < b.oldTarget; });
    scanned.mode = mode;
    scanned.range = range;
    return !scanned.labels.empty() && scanned.labels.index();
}

namespace {

// What a labelled field becomes in the copies the matcher sees: one number per label, alike in
// both files, unlike most code.
constexpr std::uint32_t kLabelNumbers = 0xF1000000u;

// The fields of `bytes` that the scan finds and `labelOf` names, replaced by their label's number.
template <typename LabelOf>
void numberFields(std::vector<unsigned char>& bytes, unsigned mode, LabelOf labelOf) {
    bool escape = false;
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned kind = fieldAfter(bytes[i], escape, mode);
        escape = bytes[i] == 0x0F;
        if (kind != 0 && size - i >= 5) {
            const auto at = static_cast<std::uint32_t>(i + 1);
            std::uint32_t number = 0;
            if (labelOf(kind, le::u32(bytes.data() + at), at, number)) {
                le::put32(bytes.data() + at, kLabelNumbers + number);
                i = at + 4;
                escape = false;
                continue;
            }
        }
        ++i;
    }
}

}  // namespace

bool matchLabelled(const unsigned char* old, std::uint64_t oldSize, const unsigned char* fresh, std::uint64_t newSize,
                   const ScannedLabels& scanned, unsigned indexBits, unsigned threads, std::uint64_t segment,
                   std::vector<std::vector<Found>>& found, ScannedLabels& labels, ScannedLabels* addressed) {
    found.clear();
    if (addressed) *addressed = ScannedLabels();
    try {
        const LabelTable& table = scanned.labels;
        // The new file's fields by the new target they aim at.
        struct Target {
            std::uint32_t target;
            std::uint32_t number;
        };
        std::vector<Target> targets[2];
        for (unsigned kind = 1; kind <= 2; ++kind) {
            const std::vector<Label>& t = table.byKind[kind - 1];
            for (std::size_t i = 0; i < t.size(); ++i)
                targets[kind - 1].push_back(
                    {t[i].newTarget, static_cast<std::uint32_t>(i) + (kind == kAbsolute32 ? kMaxLabels : 0)});
            std::sort(targets[kind - 1].begin(), targets[kind - 1].end(),
                      [](const Target& a, const Target& b) { return a.target < b.target; });
        }
        // The old file numbered and indexed beside the new file's numbering.
        std::vector<unsigned char> oldNumbered;
        std::vector<unsigned char> newNumbered;
        OldIndex index;
        bool indexed = false;
        bool outOfMemory[2] = {};
        runTogether({[&] {
                         try {
                             oldNumbered.assign(old, old + oldSize);
                         } catch (const std::bad_alloc&) {
                             outOfMemory[0] = true;
                             return;
                         }
                         numberFields(oldNumbered, scanned.mode,
                                      [&](unsigned kind, std::uint32_t value, std::uint32_t at, std::uint32_t& n) {
                                          const Label* label = table.find(kind, labelKey(kind, value, at));
                                          if (!label) return false;
                                          n = static_cast<std::uint32_t>(label - table.byKind[kind - 1].data()) +
                                              (kind == kAbsolute32 ? kMaxLabels : 0);
                                          return true;
                                      });
                         indexed = index.build(oldNumbered.data(), oldSize, indexBits);
                     },
                     [&] {
                         try {
                             newNumbered.assign(fresh, fresh + newSize);
                         } catch (const std::bad_alloc&) {
                             outOfMemory[1] = true;
                             return;
                         }
                         numberFields(newNumbered, scanned.mode,
                                      [&](unsigned kind, std::uint32_t value, std::uint32_t at, std::uint32_t& n) {
                                          const std::uint32_t target = kind == kRelative32 ? at + 4u + value : value;
                                          const std::vector<Target>& t = targets[kind - 1];
                                          const auto it = std::lower_bound(
                                              t.begin(), t.end(), target,
                                              [](const Target& a, std::uint32_t v) { return a.target < v; });
                                          if (it == t.end() || it->target != target) return false;
                                          n = it->number;
                                          return true;
                                      });
                     }});
        if (outOfMemory[0] || outOfMemory[1] || !indexed) return false;
        const std::size_t segments = static_cast<std::size_t>((newSize + segment - 1) / segment);
        found.resize(segments);
        const unsigned parseThreads = parseThreadsFor(segments, threads);
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        const auto work = [&] {
            for (std::size_t i; (i = next++) < segments;) {
                try {
                    const std::unique_ptr<SegmentWriter> writer = matchCheapest(
                        index, newNumbered.data(), i * segment, std::min(newSize, (i + 1) * segment), true, nullptr,
                        parseThreads);
                    if (!writer) {
                        failed = true;
                        continue;
                    }
                    found[i].swap(writer->found());
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads && t < segments; ++t) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
        if (failed) {
            found.clear();
            return false;
        }
        // The numbered files and their index are not needed for the votes (2 x 48 MB and 32 MiB
        // of ffmpeg's executable, held beside them).
        index = OldIndex();
        std::vector<unsigned char>().swap(oldNumbered);
        std::vector<unsigned char>().swap(newNumbered);
        // Every copy votes: one that matched only through the numbers differs in its fields.
        std::vector<std::vector<Found>> voting = found;
        for (auto& list : voting)
            for (Found& f : list)
                if (f.op == kCopy) f.op = kCopyWithDifferences;
        if (addressed && !planScannedLabels(voting, old, oldSize, fresh, newSize, *addressed, true, threads))
            *addressed = ScannedLabels();
        return planScannedLabels(voting, old, oldSize, fresh, newSize, labels, false, threads);
    } catch (const std::bad_alloc&) {
        found.clear();
        return false;
    } catch (const std::system_error&) {
        found.clear();
        return false;
    }
}

void SegmentWriter::replayScanned(const std::vector<Found>& found, const unsigned char* old, const unsigned char* fresh,
                                  const ScannedLabels& scanned) {
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Found& f = found[i];
        // Copies matched through the labels' numbers may differ where an exact one would not.
        const auto exact = [&](const Found& c) {
            return c.op == kCopy && commonLength(old + c.source, fresh + c.newStart, c.length) == c.length;
        };
        if (f.op == kAdd) {
            add(fresh + f.newStart, f.length);
        } else if (!exact(f)) {
            copyScanned(f.source, old + f.source, fresh + f.newStart, f.length, f.newStart, scanned);
        } else if (i + 1 < found.size() && found[i + 1].op != kAdd && !exact(found[i + 1]) && f.length > kScanLead &&
                   found[i + 1].source == f.source + f.length && found[i + 1].newStart == f.newStart + f.length) {
            // The first changed field's opcode is most often the last byte of the exact copy
            // before it: the scan starts that much earlier.
            copy(f.source, f.length - kScanLead);
            const Found& g = found[++i];
            copyScanned(g.source - kScanLead, old + g.source - kScanLead, fresh + g.newStart - kScanLead,
                        g.length + kScanLead, g.newStart - kScanLead, scanned);
        } else {
            copy(f.source, f.length);
        }
    }
}

void SegmentWriter::copyScanned(std::uint32_t source, const unsigned char* old, const unsigned char* fresh,
                                std::uint32_t length, std::uint32_t newStart, const ScannedLabels& scanned) {
    scratch_.resize(length);
    scanCopy(old, length, source, newStart, scanned.labels, scanned.mode, scratch_.data(), scanned.range);
    std::size_t plain = 0;
    std::size_t labelled = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        plain += old[i] != fresh[i];
        labelled += scratch_[i] != fresh[i];
    }
    if (labelled < plain)
        differing(kCopyPredicted, source, scratch_.data(), fresh, length);
    else
        differing(kCopyWithDifferences, source, old, fresh, length);
}

}  // namespace delta
