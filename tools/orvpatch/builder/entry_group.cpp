// The group entry's stream: the run's bytes in each codec a reader has, as they came and with
// their delta payloads' streams stored (compressed once with the rest), the smallest kept.
#include "builder/entry_group.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "compact/stream_choice.h"
#include "decode/delta_streams.h"
#include "format/byte_source.h"
#include "format/delta_format.h"
#include "format/le_bytes.h"
#include "format/package.h"

namespace entry_group {

namespace {

// Its entry header, empty name and payload size, then its count, decoded size and codec.
constexpr std::size_t kGroupOverhead = package::kEntryHeaderSize + 4 + 4 + package::kGroupHeaderSize;
constexpr int kZstdLevel = 19;
// The trials of a run up to this size all at once, of a longer one this many at a time.
constexpr std::size_t kManyTrialsUpTo = 512u << 10;
constexpr std::size_t kLongRunTrials = 3;

// LZMA2 for a group: numbers, names and payload bytes side by side, no alignment to use (no
// position bits); a literal context of one bit or none, matches of up to 128 bytes looked for
// (on the time zone database's group 13,334 bytes against 13,363 with the streams' settings).
struct GroupLzma2 {
    unsigned lc;
    std::uint32_t niceLength;
};
constexpr GroupLzma2 kGroupLzma2[] = {{0, 128}, {1, 128}, {1, 273}, {3, 273}};

bool packGroupLzma2(const std::vector<unsigned char>& raw, const GroupLzma2& settings, std::vector<unsigned char>& out) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6)) return false;
    // As the reader sizes it: no larger than the group, at least liblzma's least.
    options.dict_size = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(4096, std::min<std::uint64_t>(std::uint64_t{1} << package::kGroupWindowLog, raw.size())));
    options.lc = settings.lc;
    options.lp = 0;
    options.pb = 0;
    options.nice_len = settings.niceLength;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    out.resize(raw.size() + raw.size() / 16384 + 64);
    std::size_t at = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, raw.data(), raw.size(), out.data(), &at, out.size()) != LZMA_OK) return false;
    out.resize(at);
    return true;
}

// The delta payload of `size` bytes at `payload` with its three streams stored as they decode;
// false for one of the first codec or one that does not decode (it then stays as it is).
bool storedForm(const unsigned char* payload, std::size_t size, std::vector<unsigned char>& out) {
    if (size < delta::kHeaderSize) return false;
    const std::uint32_t word = le::u32(payload + delta::kDictionaryOffset);
    const unsigned codec = word >> 24;
    if (codec != delta::kCodecZstd && codec != delta::kCodecPerStream) return false;
    const unsigned windowLog = word & 0xFF;
    package::MemoryBytes bytes(payload, size);
    std::uint64_t at = delta::kHeaderSize;
    std::vector<unsigned char> raw[delta::kStreamCount];
    for (unsigned i = 0; i < delta::kStreamCount; ++i) {
        const std::uint32_t packed = le::u32(payload + delta::kStreamsOffset + 8 * i);
        const std::uint32_t rawSize = le::u32(payload + delta::kStreamsOffset + 8 * i + 4);
        if (packed > size - at) return false;
        unsigned streamCodec = codec == delta::kCodecPerStream ? delta::streamCodecOf(word, i) : delta::kStreamZstd;
        if (codec == delta::kCodecZstd && i == delta::kDifferences && (word >> 8 & 0xFF) == delta::kDifferencesBzip2)
            streamCodec = delta::kStreamBzip2;
        if (rawSize > 0) {
            std::unique_ptr<delta::StreamDecoder> stream(
                delta::newStreamDecoder(streamCodec, delta::PackedSpan{&bytes, at, packed}, rawSize, windowLog));
            raw[i].resize(rawSize);
            if (!stream || stream->read(raw[i].data(), rawSize) != delta::Result::ok || stream->end() != delta::Result::ok)
                return false;
        }
        at += packed;
    }
    const unsigned stored[delta::kStreamCount] = {delta::kStreamStored, delta::kStreamStored, delta::kStreamStored};
    out.assign(payload, payload + delta::kHeaderSize);
    le::put32(out.data() + delta::kDictionaryOffset, delta::perStreamCodecWord(windowLog, stored, word >> 16 & 0xFF));
    for (unsigned i = 0; i < delta::kStreamCount; ++i) {
        le::put32(out.data() + delta::kStreamsOffset + 8 * i, static_cast<std::uint32_t>(raw[i].size()));
        out.insert(out.end(), raw[i].begin(), raw[i].end());
    }
    return true;
}

// The run's entries with every delta payload's streams stored (the source-delta kind's after
// its source's fields).
std::vector<unsigned char> withStoredStreams(const std::vector<unsigned char>& run) {
    std::vector<unsigned char> out;
    out.reserve(run.size());
    std::vector<unsigned char> stored;
    for (std::size_t at = 0; at < run.size();) {
        const std::uint32_t kind = le::u32(run.data() + at + 12);
        const std::uint32_t nameLength = le::u32(run.data() + at + package::kEntryHeaderSize);
        const std::size_t sizeAt = at + package::kEntryHeaderSize + 4 + nameLength;
        const std::uint32_t payloadSize = le::u32(run.data() + sizeAt);
        const unsigned char* payload = run.data() + sizeAt + 4;
        std::size_t deltaAt = 0;
        if (kind == package::kKindSourceDelta) deltaAt = 4 + le::u32(payload) + package::kSourceFieldsSize;
        const bool isDelta = kind == package::kKindDelta || kind == package::kKindSourceDelta;
        if (isDelta && storedForm(payload + deltaAt, payloadSize - deltaAt, stored)) {
            out.insert(out.end(), run.data() + at, run.data() + sizeAt);
            le::append32(out, static_cast<std::uint32_t>(deltaAt + stored.size()));
            out.insert(out.end(), payload, payload + deltaAt);
            out.insert(out.end(), stored.begin(), stored.end());
        } else {
            out.insert(out.end(), run.data() + at, payload + payloadSize);
        }
        at = sizeAt + 4 + payloadSize;
    }
    return out;
}

// The run's entries as a group holds them: field by field (each header word of every entry,
// then every name length and payload size), the names, the delta kind's payload headers word
// by word, the checked kind's new CRCs, the rest of the delta kind's payloads, then the rest of
// every other payload; alike fields side by side compress better than entry after entry.
std::vector<unsigned char> columnsOf(const std::vector<unsigned char>& run) {
    std::vector<std::uint32_t> words[6];
    std::vector<std::uint32_t> heads[delta::kHeaderSize / 4];
    std::vector<unsigned char> names, tails, deltaRests, rests;
    for (std::size_t at = 0; at < run.size();) {
        for (unsigned field = 0; field < 5; ++field) words[field].push_back(le::u32(run.data() + at + 4 * field));
        const std::uint32_t kind = words[3].back();
        const std::uint32_t nameLength = words[4].back();
        const std::size_t nameAt = at + package::kEntryHeaderSize + 4;
        names.insert(names.end(), run.data() + nameAt, run.data() + nameAt + nameLength);
        const std::uint32_t payloadSize = le::u32(run.data() + nameAt + nameLength);
        words[5].push_back(payloadSize);
        const unsigned char* payload = run.data() + nameAt + nameLength + 4;
        const unsigned char* end = payload + payloadSize;
        if (kind == package::kKindDelta && payloadSize >= delta::kHeaderSize) {
            for (unsigned k = 0; k < delta::kHeaderSize / 4; ++k) heads[k].push_back(le::u32(payload + 4 * k));
            deltaRests.insert(deltaRests.end(), payload + delta::kHeaderSize, end);
            at = nameAt + nameLength + 4 + payloadSize;
            continue;
        }
        if (kind == package::kKindChecked && payloadSize >= package::kNewCrcSize) {
            end -= package::kNewCrcSize;
            tails.insert(tails.end(), end, end + package::kNewCrcSize);
        }
        rests.insert(rests.end(), payload, end);
        at = nameAt + nameLength + 4 + payloadSize;
    }
    std::vector<unsigned char> out;
    out.reserve(run.size());
    for (const std::vector<std::uint32_t>& column : words)
        for (std::uint32_t word : column) le::append32(out, word);
    out.insert(out.end(), names.begin(), names.end());
    for (const std::vector<std::uint32_t>& column : heads)
        for (std::uint32_t word : column) le::append32(out, word);
    out.insert(out.end(), tails.begin(), tails.end());
    out.insert(out.end(), deltaRests.begin(), deltaRests.end());
    out.insert(out.end(), rests.begin(), rests.end());
    return out;
}

}  // namespace

bool Collector::takes(std::size_t size) const {
    return size <= kSmallEntries && groupsBytes_ + run_.size() + size <= package::kMaxGroupsBytes;
}

bool Collector::add(const std::vector<unsigned char>& entries, std::uint32_t count, std::vector<unsigned char>& out,
                    std::string& error) {
    if (run_.size() + entries.size() > package::kMaxGroupBytes && !close(out, error)) return false;
    run_.insert(run_.end(), entries.begin(), entries.end());
    count_ += count;
    return true;
}

bool Collector::close(std::vector<unsigned char>& out, std::string& error) {
    if (count_ == 0) return true;
    std::vector<unsigned char> best;
    unsigned bestCodec = delta::kStreamZstd;
    std::uint32_t bestRaw = 0;
    // A group of one shares nothing.
    if (count_ > 1) {
        const std::vector<unsigned char> asTheyAre = columnsOf(run_);
        const std::vector<unsigned char> stored = columnsOf(withStoredStreams(run_));
        // Every form in every codec, on threads (a run of 4 MiB takes a few seconds in LZMA2).
        struct Trial {
            const std::vector<unsigned char>* raw;
            unsigned codec;
            const GroupLzma2* lzma2;
            std::vector<unsigned char> packed;
            bool ok;
        };
        std::vector<Trial> trials;
        for (const std::vector<unsigned char>* raw : {&asTheyAre, &stored}) {
            if (raw == &stored && stored == asTheyAre) break;
            // The stored form may be longer than the group's bounds leave room for.
            if (raw->size() > package::kMaxGroupBytes || groupsBytes_ + raw->size() > package::kMaxGroupsBytes) continue;
            trials.push_back({raw, delta::kStreamZstd, nullptr, {}, false});
            for (const GroupLzma2& settings : kGroupLzma2) trials.push_back({raw, delta::kStreamLzma2, &settings, {}, false});
            trials.push_back({raw, delta::kStreamBzip2, nullptr, {}, false});
        }
        const auto pack = [](Trial& t) {
            try {
                t.ok = t.codec == delta::kStreamZstd    ? delta::packZstd(*t.raw, package::kGroupWindowLog, 1, kZstdLevel, t.packed)
                       : t.codec == delta::kStreamLzma2 ? packGroupLzma2(*t.raw, *t.lzma2, t.packed)
                                                        : delta::packBzip2(*t.raw, t.packed);
            } catch (const std::bad_alloc&) {
                t.ok = false;
            }
        };
        // A long run's LZMA2 encoders hold some 50 MiB each: only a few at once then.
        const std::size_t workers = std::min(trials.size(), run_.size() > kManyTrialsUpTo ? kLongRunTrials : trials.size());
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t t; (t = next++) < trials.size();) pack(trials[t]);
        };
        std::vector<std::thread> threads;
        try {
            for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
        } catch (const std::system_error&) {
        }
        work();
        for (std::thread& t : threads) t.join();
        bool ok = true;
        for (Trial& t : trials) {
            ok = ok && t.ok;
            if (t.ok && (best.empty() || t.packed.size() < best.size())) {
                best.swap(t.packed);
                bestCodec = t.codec;
                bestRaw = static_cast<std::uint32_t>(t.raw->size());
            }
        }
        if (!ok) {
            error = "not enough memory to compress a group of entries";
            return false;
        }
    }
    if (count_ > 1 && best.size() + kGroupOverhead < run_.size()) {
        const std::uint32_t payload = static_cast<std::uint32_t>(package::kGroupHeaderSize + best.size());
        const std::uint32_t header[] = {0, 0, 0, package::kKindGroup, 0, payload, count_, bestRaw, bestCodec};
        for (std::uint32_t word : header) le::append32(out, word);
        out.insert(out.end(), best.begin(), best.end());
        groupsBytes_ += bestRaw;
        saved_ += count_ - 1;
        grouped_ += count_;
        ++groups_;
    } else {
        out.insert(out.end(), run_.begin(), run_.end());
    }
    std::vector<unsigned char>().swap(run_);
    count_ = 0;
    return true;
}

}  // namespace entry_group
