// The group entry's stream: the run's bytes in each codec a reader has, as they came and with
// their delta payloads' streams stored (compressed once with the rest), the smallest kept.
#include "builder/entry_group.h"

#include <memory>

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
        const std::vector<unsigned char> stored = withStoredStreams(run_);
        std::vector<unsigned char> packed;
        bool ok = true;
        const std::vector<unsigned char>* const forms[] = {&run_, &stored};
        for (const std::vector<unsigned char>* raw : forms) {
            if (raw == &stored && stored == run_) break;
            // The stored form may be longer than the group's bounds leave room for.
            if (raw->size() > package::kMaxGroupBytes || groupsBytes_ + raw->size() > package::kMaxGroupsBytes) continue;
            const auto consider = [&](unsigned codec) {
                if (best.empty() || packed.size() < best.size()) {
                    best.swap(packed);
                    bestCodec = codec;
                    bestRaw = static_cast<std::uint32_t>(raw->size());
                }
            };
            if ((ok = ok && delta::packZstd(*raw, package::kGroupWindowLog, 1, kZstdLevel, packed))) consider(delta::kStreamZstd);
            // LZMA2 with the settings of the instruction stream and of the literals: names and
            // numbers, or payload bytes.
            for (unsigned settings : {delta::kControl, delta::kLiterals})
                if ((ok = ok && delta::packLzma2(*raw, settings, package::kGroupWindowLog, 1, packed)))
                    consider(delta::kStreamLzma2);
            if ((ok = ok && delta::packBzip2(*raw, packed))) consider(delta::kStreamBzip2);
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
