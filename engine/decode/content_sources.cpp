// The classic entry kinds as content sources (replacement records laid over the old file's
// chunks; a new file's stored payload) and the factory that picks a source by entry kind.
#include <cstring>
#include <new>

#include "decode/content_source.h"
#include "decode/delta_source.h"

namespace {

// A new-file entry: the payload is the file.
class StoredFileSource : public ContentSource {
public:
    explicit StoredFileSource(const package::EntryView& entry) : data_(entry.payload), size_(entry.newSize) {}
    Status next(unsigned char* out, std::size_t capacity, std::size_t& produced) override {
        const std::uint64_t left = size_ - at_;
        produced = left < capacity ? static_cast<std::size_t>(left) : capacity;
        if (produced > 0) std::memcpy(out, data_ + at_, produced);
        at_ += static_cast<std::uint32_t>(produced);
        return at_ == size_ ? Status::done : Status::more;
    }

private:
    const unsigned char* data_;
    std::uint32_t size_;
    std::uint32_t at_ = 0;
};

// A diff entry: each chunk of the new file is the old file's bytes at the same offsets
// (zeros past the old file's end), with every record that falls into the chunk laid over it
// in stored order, so a later record's bytes stand where records overlap, as if all were
// applied to a whole image.
class RecordsSource : public ContentSource {
public:
    RecordsSource(const package::EntryView& entry, OldFile* old)
        : records_(entry.payload), payloadSize_(entry.payloadSize), newSize_(entry.newSize), old_(old) {}

    Status next(unsigned char* out, std::size_t capacity, std::size_t& produced) override {
        produced = 0;
        if (!checked_) {
            if (!checkRecords()) return Status::damaged;
            checked_ = true;
        }
        const std::uint32_t start = at_;
        const std::uint32_t left = newSize_ - start;
        const std::uint32_t length = left < capacity ? left : static_cast<std::uint32_t>(capacity);
        const std::uint64_t oldSize = old_->size();
        const std::uint32_t fromOld =
            start >= oldSize ? 0 : static_cast<std::uint32_t>(oldSize - start < length ? oldSize - start : length);
        if (fromOld > 0 && !old_->readAt(start, out, fromOld)) return Status::cannotRead;
        // Bytes that neither the old file nor a record supplies (a short file after a waiver).
        std::memset(out + fromOld, 0, length - fromOld);
        layRecords(out, start, start + length);
        at_ = start + length;
        produced = length;
        return at_ == newSize_ ? Status::done : Status::more;
    }

private:
    // Every record inside the payload and the new file; notes whether the offsets ascend.
    bool checkRecords() {
        std::uint32_t at = 0;
        std::uint32_t lastOffset = 0;
        while (at < payloadSize_) {
            if (payloadSize_ - at < package::kRecordHeaderSize) return false;
            const std::uint32_t length = le::u32(records_ + at);
            const std::uint32_t offset = le::u32(records_ + at + 4);
            at += package::kRecordHeaderSize;
            if (length > payloadSize_ - at) return false;
            if (length > 0) {
                if (offset > newSize_ || length > newSize_ - offset) return false;
                if (offset < lastOffset) ascending_ = false;
                lastOffset = offset;
            }
            at += length;
        }
        return true;
    }

    // Copies the part of each record inside [from, to) into `out`, which holds that range.
    void layRecords(unsigned char* out, std::uint32_t from, std::uint32_t to) {
        bool finishedSoFar = true;  // every record before `at` ends at or before `from`
        for (std::uint32_t at = first_; at < payloadSize_;) {
            const std::uint32_t length = le::u32(records_ + at);
            const std::uint32_t offset = le::u32(records_ + at + 4);
            const unsigned char* data = records_ + at + package::kRecordHeaderSize;
            const std::uint32_t next = at + package::kRecordHeaderSize + length;
            if (length > 0) {
                const std::uint32_t end = offset + length;
                // Ascending offsets: nothing after this record reaches into the chunk.
                if (ascending_ && offset >= to) break;
                if (offset < to && end > from) {
                    const std::uint32_t begin = offset > from ? offset : from;
                    const std::uint32_t stop = end < to ? end : to;
                    std::memcpy(out + (begin - from), data + (begin - offset), stop - begin);
                }
                // A record that ends inside this chunk is done for the later ones too.
                if (end > to) finishedSoFar = false;
            }
            if (finishedSoFar) first_ = next;
            at = next;
        }
    }

    const unsigned char* records_;
    std::uint32_t payloadSize_;
    std::uint32_t newSize_;
    OldFile* old_;
    std::uint32_t at_ = 0;      // next byte of the new file
    std::uint32_t first_ = 0;   // first record that may still reach a later chunk
    bool checked_ = false;
    bool ascending_ = true;
};

// An entry of a kind this engine does not know: reported as damaged, nothing written.
class UnknownKindSource : public ContentSource {
public:
    Status next(unsigned char*, std::size_t, std::size_t& produced) override {
        produced = 0;
        return Status::damaged;
    }
};

}  // namespace

std::unique_ptr<ContentSource> makeContentSource(const package::EntryView& entry, OldFile* old) {
    switch (entry.reserved) {
    case package::kKindClassic:
        if (entry.isNewFile()) return std::unique_ptr<ContentSource>(new (std::nothrow) StoredFileSource(entry));
        return std::unique_ptr<ContentSource>(new (std::nothrow) RecordsSource(entry, old));
    case package::kKindDelta:
        return delta::makeSource(entry, old);
    default:
        return std::unique_ptr<ContentSource>(new (std::nothrow) UnknownKindSource());
    }
}
