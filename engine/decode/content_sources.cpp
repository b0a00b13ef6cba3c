// The classic entry kinds as content sources (replacement records laid over the old file's
// chunks; a new file's stored payload) and the factory that picks a source by entry kind.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "decode/content_source.h"
#include "decode/delta_source.h"
#include "format/records.h"

namespace {

// A new-file entry: the payload is the file.
class StoredFileSource : public ContentSource {
public:
    StoredFileSource(const package::Entry& entry, package::ByteSource& bytes)
        : bytes_(bytes), start_(entry.payloadStart), size_(entry.newSize) {}
    Status next(unsigned char* out, std::size_t capacity, std::size_t& produced) override {
        const std::uint64_t left = size_ - at_;
        produced = left < capacity ? static_cast<std::size_t>(left) : capacity;
        if (produced > 0 && !bytes_.read(start_ + at_, out, produced)) {
            produced = 0;
            return Status::damaged;
        }
        at_ += static_cast<std::uint32_t>(produced);
        return at_ == size_ ? Status::done : Status::more;
    }

private:
    package::ByteSource& bytes_;
    std::uint64_t start_;
    std::uint32_t size_;
    std::uint32_t at_ = 0;
};

// A diff entry: each chunk of the new file is the old file's bytes at the same offsets
// (zeros past the old file's end), with every record that falls into the chunk laid over it
// in stored order, so a later record's bytes stand where records overlap, as if all were
// applied to a whole image. The records are read and checked once, and ordered by offset
// once, so that each chunk costs only the records that reach into it.
class RecordsSource : public ContentSource {
public:
    RecordsSource(const package::Entry& entry, package::ByteSource& bytes, OldFile* old)
        : window_(bytes), payloadStart_(entry.payloadStart), payloadSize_(entry.recordBytes()),
          newSize_(entry.newSize), old_(old), hasCrc_(entry.hasNewCrc), crc_(entry.newCrc) {}

    Status next(unsigned char* out, std::size_t capacity, std::size_t& produced) override {
        produced = 0;
        if (!ordered_) {
            const Status ordered = orderRecords();
            if (ordered != Status::more) return ordered;
            ordered_ = true;
        }
        const std::uint32_t start = at_;
        const std::uint32_t left = newSize_ - start;
        const std::uint32_t length = left < capacity ? left : static_cast<std::uint32_t>(capacity);
        // A new file of the checked kind has no old file: its records cover it whole.
        const std::uint64_t oldSize = old_ ? old_->size() : 0;
        const std::uint32_t fromOld =
            start >= oldSize ? 0 : static_cast<std::uint32_t>(oldSize - start < length ? oldSize - start : length);
        if (fromOld > 0 && !old_->readAt(start, out, fromOld)) return Status::cannotRead;
        // Bytes that neither the old file nor a record supplies (a short file after a waiver).
        std::memset(out + fromOld, 0, length - fromOld);
        if (!layRecords(out, start, start + length)) return Status::damaged;
        at_ = start + length;
        produced = length;
        return at_ == newSize_ ? Status::done : Status::more;
    }

    bool storedCrc(std::uint32_t& crc) const override {
        crc = crc_;
        return hasCrc_;
    }

private:
    using Record = package::RecordSpan;

    // Every record read again under the record rules; those with bytes, by offset (stored
    // order among equal offsets).
    Status orderRecords() {
        package::RecordReader reader(window_, payloadStart_, payloadSize_, newSize_);
        try {
            Record record{};
            package::RecordReader::Result read;
            while ((read = reader.next(record)) == package::RecordReader::Result::record)
                if (record.length > 0) byOffset_.push_back(record);
            if (read == package::RecordReader::Result::fault) return Status::damaged;
            std::sort(byOffset_.begin(), byOffset_.end(), [](const Record& a, const Record& b) {
                return a.offset != b.offset ? a.offset < b.offset : a.dataAt < b.dataAt;
            });
            active_.reserve(16);
        } catch (const std::bad_alloc&) {
            return Status::noMemory;
        }
        return Status::more;
    }

    // Copies the part of each record inside [from, to) into `out`, which holds that range,
    // in stored order; false when the package cannot be read.
    bool layRecords(unsigned char* out, std::uint32_t from, std::uint32_t to) {
        // Records that ended before this chunk are done for every later one.
        active_.erase(std::remove_if(active_.begin(), active_.end(),
                                     [from](const Record& r) { return std::uint64_t{r.offset} + r.length <= from; }),
                      active_.end());
        bool added = false;
        try {
            for (; next_ < byOffset_.size() && byOffset_[next_].offset < to; ++next_) {
                active_.push_back(byOffset_[next_]);
                added = true;
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (added)
            std::sort(active_.begin(), active_.end(), [](const Record& a, const Record& b) { return a.dataAt < b.dataAt; });
        for (const Record& r : active_) {
            const std::uint64_t end = std::uint64_t{r.offset} + r.length;
            if (end <= from) continue;
            const std::uint32_t begin = r.offset > from ? r.offset : from;
            const std::uint32_t stop = static_cast<std::uint32_t>(end < to ? end : to);
            if (!window_.read(payloadStart_ + r.dataAt + (begin - r.offset), out + (begin - from), stop - begin))
                return false;
        }
        return true;
    }

    package::Window window_;
    std::uint64_t payloadStart_;
    std::uint32_t payloadSize_;
    std::uint32_t newSize_;
    OldFile* old_;
    bool hasCrc_;
    std::uint32_t crc_;
    std::uint32_t at_ = 0;  // next byte of the new file
    bool ordered_ = false;
    std::vector<Record> byOffset_;
    std::size_t next_ = 0;  // first record of byOffset_ not yet reached
    std::vector<Record> active_;  // reached and maybe not ended, in stored order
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

std::unique_ptr<ContentSource> makeContentSource(const package::Entry& entry, package::ByteSource& bytes,
                                                 OldFile* old) {
    switch (entry.kind) {
    case package::kKindClassic:
        if (entry.isNewFile())
            return std::unique_ptr<ContentSource>(new (std::nothrow) StoredFileSource(entry, bytes));
        return std::unique_ptr<ContentSource>(new (std::nothrow) RecordsSource(entry, bytes, old));
    case package::kKindChecked:
        return std::unique_ptr<ContentSource>(new (std::nothrow) RecordsSource(entry, bytes, old));
    case package::kKindDelta:
    case package::kKindSourceDelta:
        return delta::makeSource(entry, bytes, old);
    default:
        return std::unique_ptr<ContentSource>(new (std::nothrow) UnknownKindSource());
    }
}
