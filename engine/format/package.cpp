// package::validateLayout: every rule the package's readers rely on, checked before a package
// is used, read front to back through a window; its result is the index the passes use.
// The delta streams are decoded by the check the caller gives (check/package_validation.h).
#include "format/package.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "format/delta_format.h"
#include "format/package_names.h"
#include "format/records.h"

namespace package {

namespace {

constexpr const char* kUnreadable = "the package cannot be read";

// Tail coverage of a growing file by records stored out of order: the ones that start past
// what is covered so far are kept, at most this many at once, and the payload is read again
// while some had to be left out.
constexpr std::size_t kPendingRuns = 1 << 16;

}  // namespace

void Index::clear() {
    title_[0] = regKey_[0] = regValue_[0] = '\0';
    entriesPos_ = 0;
    // Given back, not kept: after a shortage the memory is wanted elsewhere.
    std::vector<Entry>().swap(entries_);
    std::vector<Entry>().swap(variants_);
    std::vector<char>().swap(names_);
    std::vector<std::shared_ptr<const Group>>().swap(groups_);
}

struct Checker {
    Window in;
    Index& index;
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    Verdict verdict{true, 0, nullptr};
    StreamCheck streams;
    GroupDecode groups;
    // Inside a group: its number + 1 and where its payload is in the package.
    std::uint32_t group = 0;
    std::uint64_t groupAt = 0;
    std::uint64_t groupsBytes = 0;  // decoded so far, all groups

    Checker(ByteSource& source, Index& target, StreamCheck streamCheck, GroupDecode groupDecode)
        : in(source), index(target), size(source.size()), streams(streamCheck), groups(groupDecode) {}

    bool fail(std::uint64_t offset, const char* rule) {
        verdict = Verdict{false, static_cast<std::size_t>(offset), rule};
        return false;
    }
    std::uint64_t left() const { return size - pos; }

    bool u32(std::uint32_t& value, const char* pastEnd) {
        if (left() < 4) return fail(pos, pastEnd);
        if (!in.u32(pos, value)) return fail(pos, kUnreadable);
        pos += 4;
        return true;
    }

    // A length-prefixed string of at most `capacity` bytes that ends in its NUL, into `text`.
    bool string(std::uint32_t capacity, const char* tooLong, char* text, std::uint32_t& length) {
        const std::uint64_t at = pos;
        if (!u32(length, "string length runs past the end of the package")) return false;
        if (length > capacity) return fail(at, tooLong);
        if (length > left()) return fail(at, "string runs past the end of the package");
        if (!in.read(pos, reinterpret_cast<unsigned char*>(text), length)) return fail(at, kUnreadable);
        if (length > 0 && text[length - 1] != '\0') return fail(at, "string does not end in its NUL");
        if (length == 0) text[0] = '\0';
        pos += length;
        return true;
    }

    // Every record keeps the record rules, and a growing file's tail is covered by them (the
    // bytes past the old file's end come from records only).
    bool records(Entry& entry) {
        RecordReader reader(in, entry.payloadStart, entry.recordBytes(), entry.newSize);
        std::uint64_t coveredTo = entry.origSize;  // tail covered so far
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pending;
        for (bool first = true;; first = false) {
            bool leftOut = false;
            pending.clear();
            reader.rewind();
            RecordSpan record{};
            RecordReader::Result read;
            while ((read = reader.next(record)) == RecordReader::Result::record) {
                if (first) ++entry.recordCount;
                if (record.length == 0) continue;
                const std::uint64_t end = std::uint64_t{record.offset} + record.length;
                if (record.offset <= coveredTo) {
                    coveredTo = std::max(coveredTo, end);
                } else if (end > entry.origSize && entry.newSize > entry.origSize) {
                    pending.emplace_back(record.offset, end);
                    std::push_heap(pending.begin(), pending.end());
                    if (pending.size() > kPendingRuns) {
                        // The run starting last waits for the next reading.
                        std::pop_heap(pending.begin(), pending.end());
                        pending.pop_back();
                        leftOut = true;
                    }
                }
            }
            if (read == RecordReader::Result::fault) return fail(entry.payloadStart + reader.faultAt(), reader.fault());
            if (entry.newSize <= entry.origSize || coveredTo >= entry.newSize) return true;
            std::sort_heap(pending.begin(), pending.end());
            bool allTaken = true;
            for (const auto& run : pending) {
                if (run.first > coveredTo) {
                    allTaken = false;
                    break;
                }
                coveredTo = std::max(coveredTo, run.second);
            }
            if (coveredTo >= entry.newSize) return true;
            // A gap before every run left out: nothing can cover it.
            if (!allTaken || !leftOut) return fail(entry.offset, "records do not cover the tail of a growing file");
        }
    }

    // A delta payload, at the payload's start or after the source's fields; its faults are
    // reported at its first byte.
    bool deltaPayload(Entry& entry) {
        const std::uint64_t at = entry.deltaStart();
        // The stored CRC lies in the header, which even the entries' depth needs whole.
        if (entry.deltaSize() < delta::kHeaderSize) return fail(at, "delta payload shorter than its 32-byte header");
        if (streams)
            if (const char* fault = streams(in.source(), entry)) return fail(at, fault);
        if (!in.u32(at + delta::kCrcOffset, entry.newCrc)) return fail(at, kUnreadable);
        entry.hasNewCrc = true;
        return true;
    }

    // The source-delta kind's fields before its delta payload: the source's name under the
    // entry name rules, not the entry's own, then its size (at least 1 byte) and CRC-32.
    bool source(Entry& entry) {
        const std::uint64_t at = entry.payloadStart;
        std::uint32_t length = 0;
        if (entry.payloadSize < 4) return fail(at, "source name runs past the end of the payload");
        if (!in.u32(at, length)) return fail(at, kUnreadable);
        if (length > kNameCapacity) return fail(at, "source name longer than its 512-byte buffer");
        if (length > entry.payloadSize - 4) return fail(at, "source name runs past the end of the payload");
        char name[kNameCapacity];
        if (!in.read(at + 4, reinterpret_cast<unsigned char*>(name), length)) return fail(at, kUnreadable);
        if (length > 0 && name[length - 1] != '\0') return fail(at, "source name does not end in its NUL");
        if (length == 0) name[0] = '\0';
        const std::size_t nameLength = std::strlen(name);
        if (const char* fault = sourceNameFault(name, nameLength)) return fail(at, fault);
        if (sameName(name, index.names_.data() + entry.nameAt)) return fail(at, "source name is the entry's own name");
        const std::uint64_t fieldsAt = at + 4 + length;
        if (entry.payloadSize - 4 - length < kSourceFieldsSize)
            return fail(fieldsAt, "source size and CRC run past the end of the payload");
        if (!in.u32(fieldsAt, entry.sourceSize) || !in.u32(fieldsAt + 4, entry.sourceCrc)) return fail(fieldsAt, kUnreadable);
        if (entry.sourceSize == 0) return fail(fieldsAt, "source size is 0");
        entry.sourceAt = static_cast<std::uint32_t>(index.names_.size());
        index.names_.insert(index.names_.end(), name, name + nameLength + 1);
        entry.deltaAt = 4 + length + kSourceFieldsSize;
        return true;
    }

    // A variant of `entry`: its name and new size, its own old pair and payload.
    static Entry variantOf(const Entry& entry, std::uint32_t size, std::uint32_t crc, std::uint32_t kind,
                           std::uint64_t start, std::uint32_t length) {
        Entry v;
        v.offset = entry.offset;
        v.newSize = entry.newSize;
        v.origSize = v.pairSize = size;
        v.origCrc = v.pairCrc = crc;
        v.kind = kind;
        v.nameLength = entry.nameLength;
        v.nameAt = entry.nameAt;
        v.payloadStart = start;
        v.payloadSize = length;
        v.group = entry.group;
        v.groupAt = entry.groupAt;
        return v;
    }

    // Each variant's old pair: distinct from every other and from the new file's, the first
    // the entry header's own.
    bool pairRules(const Entry& entry, std::uint64_t at) {
        const Entry* first = index.variants_.data() + entry.variantAt;
        if (!first->isPairOf(entry.origSize, entry.origCrc))
            return fail(entry.offset + 4, "the first variant's old size and CRC differ from the entry header's");
        for (std::uint32_t k = 0; k < entry.variantCount; ++k) {
            const Entry& v = first[k];
            if (entry.kind == kKindVariants && v.isPairOf(entry.newSize, entry.newCrc))
                return fail(at, "a variant's old size and CRC are the new file's");
            for (std::uint32_t j = 0; j < k; ++j)
                if (first[j].isPairOf(v.pairSize, v.pairCrc)) return fail(at, "two variants have the same old size and CRC");
        }
        return true;
    }

    // The variants kind: newCrc, the count, the full content (a new file's delta payload),
    // then each variant's pair, kind and payload, which fill the payload exactly.
    bool variants(Entry& entry) {
        const std::uint64_t at = entry.payloadStart;
        const std::uint64_t end = entry.payloadEnd();
        if (entry.payloadSize < kVariantsHeaderSize) return fail(at, "variants entry shorter than its 16-byte header");
        std::uint32_t count = 0;
        std::uint32_t fullSize = 0;
        std::uint32_t repairs = 0;
        if (!in.u32(at, entry.newCrc) || !in.u32(at + 4, count) || !in.u32(at + 8, fullSize) || !in.u32(at + 12, repairs))
            return fail(at, kUnreadable);
        entry.hasNewCrc = true;
        if (count == 0 || count > kMaxVariants) return fail(at + 4, "variant count is not between 1 and 256");
        if (fullSize > entry.payloadSize - kVariantsHeaderSize) return fail(at + 8, "full content runs past the end of the payload");
        entry.variantAt = static_cast<std::uint32_t>(index.variants_.size());
        entry.variantCount = count;
        entry.hasFull = fullSize > 0;
        if (repairs > 1) return fail(at + 12, "repair word is not 0 or 1");
        if (repairs == 1 && fullSize == 0) return fail(at + 12, "repair without the full content");
        entry.repairs = repairs == 1;
        Entry full = variantOf(entry, 0, 0, kKindDelta, at + kVariantsHeaderSize, fullSize);
        if (entry.hasFull) {
            if (!deltaPayload(full)) return false;
            if (full.newCrc != entry.newCrc) return fail(full.payloadStart, "full content's new CRC differs from the entry's");
        }
        std::uint64_t cursor = full.payloadEnd();
        for (std::uint32_t k = 0; k < count; ++k) {
            if (end - cursor < kVariantHeaderSize) return fail(cursor, "variant header runs past the end of the payload");
            std::uint32_t oldSize = 0, crc = 0, kind = 0, length = 0;
            if (!in.u32(cursor, oldSize) || !in.u32(cursor + 4, crc) || !in.u32(cursor + 8, kind) || !in.u32(cursor + 12, length))
                return fail(cursor, kUnreadable);
            if (length > end - cursor - kVariantHeaderSize) return fail(cursor + 12, "variant payload runs past the end of the payload");
            Entry v = variantOf(entry, oldSize, crc, kind, cursor + kVariantHeaderSize, length);
            if (kind == kKindDelta) {
                if (!deltaPayload(v)) return false;
            } else if (kind == kKindChecked) {
                if (length < kNewCrcSize) return fail(cursor + 12, "checked variant whose payload is shorter than its 4-byte new CRC");
                if (!in.u32(v.payloadEnd() - kNewCrcSize, v.newCrc)) return fail(cursor, kUnreadable);
                v.hasNewCrc = true;
                if (!records(v)) return false;
            } else if (kind == kVariantFull) {
                if (!entry.hasFull) return fail(cursor + 8, "variant takes the full content, which the entry does not carry");
                if (length != 0) return fail(cursor + 12, "full-content variant with a payload of its own");
                // Written from the full content alone: no old file is read.
                v = full;
                v.takesFull = true;
                v.pairSize = oldSize;
                v.pairCrc = crc;
            } else {
                return fail(cursor + 8, "variant kind is not 1, 2 or 6");
            }
            if (v.newCrc != entry.newCrc) return fail(v.payloadStart, "a variant's new CRC differs from the entry's");
            index.variants_.push_back(v);
            cursor = kind == kVariantFull ? cursor + kVariantHeaderSize : v.payloadEnd();
        }
        if (cursor != end) return fail(cursor, "bytes after the last variant");
        if (entry.hasFull) index.variants_.push_back(full);
        return pairRules(entry, at);
    }

    // The removal of any of several old files: their sizes and CRC-32s.
    bool removalVariants(Entry& entry) {
        const std::uint64_t at = entry.payloadStart;
        if (entry.newSize != 0) return fail(entry.offset, "removal of several old files whose new size is not 0");
        std::uint32_t count = 0;
        if (entry.payloadSize < 4) return fail(at, "removal variants shorter than their count");
        if (!in.u32(at, count)) return fail(at, kUnreadable);
        if (count == 0 || count > kMaxVariants) return fail(at, "removal variant count is not between 1 and 256");
        if (entry.payloadSize != 4 + 8 * count) return fail(at, "removal variants' payload is not 4 + 8 bytes per variant");
        entry.variantAt = static_cast<std::uint32_t>(index.variants_.size());
        entry.variantCount = count;
        for (std::uint32_t k = 0; k < count; ++k) {
            std::uint32_t oldSize = 0, crc = 0;
            if (!in.u32(at + 4 + 8 * k, oldSize) || !in.u32(at + 8 + 8 * k, crc)) return fail(at, kUnreadable);
            index.variants_.push_back(variantOf(entry, oldSize, crc, kKindRemoval, at, 0));
        }
        return pairRules(entry, at);
    }

    // A group's entries stored field by field: each header word of every entry, then every name
    // length and payload size, then the names; then the delta kind's payload headers (each of
    // their eight words of every such payload), the checked kind's new CRCs, the rest of every
    // delta kind's payload, and last the rest of every other payload. Laid out here as
    // entries are.
    static bool groupRows(const std::vector<unsigned char>& columns, std::uint32_t count, std::vector<unsigned char>& rows) {
        constexpr unsigned kWords = 6;  // newSize, origSize, origCrc, kind, name length, payload size
        constexpr unsigned kHeadWords = delta::kHeaderSize / 4;
        const std::uint64_t words = std::uint64_t{kWords} * 4 * count;
        if (words > columns.size()) return false;
        const auto word = [&](unsigned field, std::uint32_t i) { return le::u32(columns.data() + (std::uint64_t{field} * count + i) * 4); };
        const auto deltaHead = [&](std::uint32_t i) { return word(3, i) == kKindDelta && word(5, i) >= delta::kHeaderSize; };
        const auto checkedTail = [&](std::uint32_t i) { return word(3, i) == kKindChecked && word(5, i) >= kNewCrcSize; };
        std::uint64_t total = words, names = 0, heads = 0, tails = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            total += std::uint64_t{word(4, i)} + word(5, i);
            names += word(4, i);
            heads += deltaHead(i);
            tails += checkedTail(i);
        }
        if (total != columns.size()) return false;
        const unsigned char* name = columns.data() + words;
        const unsigned char* head = name + names;
        const unsigned char* tail = head + heads * delta::kHeaderSize;
        // The delta kind's rests first, then every other's.
        const unsigned char* deltaRest = tail + tails * kNewCrcSize;
        const unsigned char* rest = deltaRest;
        for (std::uint32_t i = 0; i < count; ++i)
            if (deltaHead(i)) rest += word(5, i) - delta::kHeaderSize;
        rows.reserve(columns.size());
        std::uint64_t d = 0, c = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            for (unsigned field = 0; field < 5; ++field) le::append32(rows, word(field, i));
            rows.insert(rows.end(), name, name + word(4, i));
            name += word(4, i);
            std::uint32_t payload = word(5, i);
            le::append32(rows, payload);
            if (deltaHead(i)) {
                for (unsigned k = 0; k < kHeadWords; ++k) le::append32(rows, le::u32(head + (k * heads + d) * 4));
                ++d;
                payload -= delta::kHeaderSize;
                rows.insert(rows.end(), deltaRest, deltaRest + payload);
                deltaRest += payload;
                continue;
            }
            const bool withTail = checkedTail(i);
            if (withTail) payload -= kNewCrcSize;
            rows.insert(rows.end(), rest, rest + payload);
            rest += payload;
            if (withTail) rows.insert(rows.end(), tail + 4 * c, tail + 4 * c + 4);
            c += withTail;
        }
        return true;
    }

    // Several entries stored in one stream: decoded into the index, then each checked as an
    // entry of the package, at its place in the order; their faults are the group's.
    bool groupEntry(const Entry& entry, std::uint64_t sizeAt) {
        const std::uint64_t at = entry.payloadStart;
        if (group != 0) return fail(entry.offset + 12, "a group inside a group");
        if (entry.newSize != 0 || entry.origSize != 0 || entry.origCrc != 0)
            return fail(entry.offset, "group entry whose sizes or CRC are not 0");
        if (entry.payloadSize <= kGroupHeaderSize) return fail(sizeAt, "group entry shorter than its 12-byte header and stream");
        std::uint32_t count = 0, raw = 0, codec = 0;
        if (!in.u32(at, count) || !in.u32(at + 4, raw) || !in.u32(at + 8, codec)) return fail(at, kUnreadable);
        if (count == 0 || count > raw / 24) return fail(at, "group entry count is not between 1 and its bytes / 24");
        if (raw > kMaxGroupBytes) return fail(at + 4, "group larger than 4 MiB decoded");
        if (groupsBytes + raw > kMaxGroupsBytes) return fail(at + 4, "groups larger than 16 MiB decoded together");
        if (codec > 2) return fail(at + 8, "unknown codec of a group");
        if (!groups) return fail(at, "a group cannot be decoded here");
        std::vector<unsigned char> decoded(raw);
        if (const char* fault = groups(in.source(), at + kGroupHeaderSize, entry.payloadSize - kGroupHeaderSize, codec,
                                       decoded.data(), raw))
            return fail(at, fault);
        std::vector<unsigned char> rows;
        if (!groupRows(decoded, count, rows)) return fail(at, "a group's columns do not fill its bytes");
        std::vector<unsigned char>().swap(decoded);
        groupsBytes += raw;
        index.groups_.push_back(std::make_shared<const Index::Group>(std::move(rows), entry.payloadSize));
        // On the heap: its window is large for a stack.
        std::unique_ptr<Checker> inner(new (std::nothrow) Checker(index.groups_.back()->view, index, streams, groups));
        if (!inner) return fail(at, "not enough memory to check the package");
        inner->group = static_cast<std::uint32_t>(index.groups_.size());
        inner->groupAt = at;
        for (std::uint32_t i = 0; i < count; ++i) {
            Entry each;
            if (!inner->entry(each)) return fail(at, inner->verdict.rule);
            index.entries_.push_back(each);
        }
        if (inner->left() != 0) return fail(at, "bytes after the last entry of a group");
        return true;
    }

    bool entry(Entry& entry) {
        entry.group = group;
        entry.groupAt = groupAt;
        entry.offset = pos;
        if (left() < kEntryHeaderSize) return fail(pos, "entry header runs past the end of the package");
        unsigned char header[kEntryHeaderSize];
        if (!in.read(pos, header, sizeof header)) return fail(pos, kUnreadable);
        entry.newSize = le::u32(header);
        entry.origSize = le::u32(header + 4);
        entry.origCrc = le::u32(header + 8);
        entry.kind = le::u32(header + 12);
        pos += kEntryHeaderSize;
        const std::uint64_t nameAt = pos;
        char name[kNameCapacity];
        if (!string(kNameCapacity, "entry name longer than its 512-byte buffer", name, entry.nameLength)) return false;
        const std::size_t nameLength = std::strlen(name);
        // A group names no file.
        if (entry.kind == kKindGroup && entry.nameLength != 0) return fail(nameAt, "group entry with a name");
        if (entry.kind != kKindGroup)
            if (const char* fault = nameFault(name, nameLength)) return fail(nameAt, fault);
        entry.nameAt = static_cast<std::uint32_t>(index.names_.size());
        index.names_.insert(index.names_.end(), name, name + nameLength + 1);
        const std::uint64_t sizeAt = pos;
        if (!u32(entry.payloadSize, "payload size runs past the end of the package")) return false;
        if (entry.payloadSize > left()) return fail(sizeAt, "payload runs past the end of the package");
        entry.payloadStart = pos;
        pos += entry.payloadSize;
        if (entry.kind == kKindDelta) return deltaPayload(entry);
        if (entry.kind == kKindSourceDelta) return source(entry) && deltaPayload(entry);
        if (entry.kind == kKindVariants) return variants(entry);
        if (entry.kind == kKindRemovalVariants) return removalVariants(entry);
        if (entry.kind == kKindGroup) return groupEntry(entry, sizeAt);
        if (entry.kind == kKindChecked) {
            if (entry.payloadSize < kNewCrcSize)
                return fail(sizeAt, "checked entry whose payload is shorter than its 4-byte new CRC");
            if (!in.u32(entry.payloadEnd() - kNewCrcSize, entry.newCrc)) return fail(sizeAt, kUnreadable);
            entry.hasNewCrc = true;
            return records(entry);
        }
        if (entry.kind == kKindRemoval) {
            if (entry.newSize != 0) return fail(entry.offset, "removal entry whose new size is not 0");
            if (entry.payloadSize != 0) return fail(sizeAt, "removal entry with a payload");
            return true;
        }
        if (entry.kind == kKindFolder) {
            // Fields without a meaning are 0, so that they can be given one later.
            if (entry.newSize != 0 || entry.origSize != 0 || entry.origCrc != 0)
                return fail(entry.offset, "folder entry whose sizes or CRC are not 0");
            if (entry.payloadSize != 0) return fail(sizeAt, "folder entry with a payload");
            return true;
        }
        if (entry.kind != kKindClassic) return fail(entry.offset + 12, "entry kind is not 0, 1, 2, 3, 4, 5, 6, 7 or 8");
        if (entry.isNewFile()) {
            if (entry.payloadSize != entry.newSize)
                return fail(sizeAt, "new-file entry whose payload size differs from its new size");
            return true;
        }
        return records(entry);
    }

    bool header() {
        if (size < kHeaderSize) return fail(0, "package shorter than its 132-byte header");
        // The readers' offsets are 32-bit: beyond 4 GiB they would wrap onto unchecked bytes.
        if (size > kLargestPackage) return fail(0, "package larger than 4 GiB, beyond its 32-bit offsets");
        unsigned char title[kTitleAreaSize];
        if (!in.read(0, title, sizeof title)) return fail(0, kUnreadable);
        if (!std::memchr(title, 0, kTitleAreaSize))
            return fail(0, "title does not end in a NUL inside its 128-byte area");
        std::memcpy(index.title_, title, kTitleAreaSize);
        pos = kEntryCountOffset;
        std::uint32_t count = 0;
        if (!u32(count, "entry count runs past the end of the package")) return false;
        std::uint32_t length = 0;
        if (!string(kRegKeyCapacity, "registry key longer than its 128-byte buffer", index.regKey_, length) ||
            !string(kRegValueCapacity, "registry value name longer than its 32-byte buffer", index.regValue_, length))
            return false;
        index.entriesPos_ = pos;
        // Every entry takes at least 24 bytes: a count beyond that cannot be right.
        if (count > left() / 24) return fail(kEntryCountOffset, "entry count larger than the package can hold");
        topLevel = count;
        index.entries_.reserve(count);
        return true;
    }

    std::uint32_t topLevel = 0;  // entries the header counts, a group as one

    bool all() {
        if (!header()) return false;
        for (std::uint32_t i = 0; i < topLevel; ++i) {
            Entry each;
            if (!entry(each)) return false;
            // A group's entries took its place.
            if (each.kind != kKindGroup) index.entries_.push_back(each);
        }
        if (left() != 0) return fail(pos, "bytes after the last entry (entry count too small)");
        std::size_t clashAt = 0;
        if (const char* clash = nameRules(index, clashAt)) return fail(clashAt, clash);
        return true;
    }
};

Verdict validateLayout(ByteSource& source, Index* index, StreamCheck streams, GroupDecode groups) {
    Index scratch;
    Index& target = index ? *index : scratch;
    target.clear();
    // The window is large for a stack; the index's vectors are the only other memory.
    std::unique_ptr<Checker> check(new (std::nothrow) Checker(source, target, streams, groups));
    if (!check) return Verdict{false, 0, "not enough memory to check the package"};
    try {
        if (check->all()) return check->verdict;
    } catch (const std::bad_alloc&) {
        check->fail(check->pos, "not enough memory to index the package's entries");
    }
    target.clear();
    return check->verdict;
}

}  // namespace package
