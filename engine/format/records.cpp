// RecordReader: the record rules, checked on every record read.
#include "format/records.h"

#include "format/le_bytes.h"
#include "format/package.h"

namespace package {

RecordReader::Result RecordReader::next(RecordSpan& record) {
    if (at_ == size_) return Result::end;
    if (size_ - at_ < kRecordHeaderSize) return fail("partial record header at the end of a payload");
    unsigned char header[kRecordHeaderSize];
    if (!window_.read(start_ + at_, header, sizeof header)) return fail("the package cannot be read");
    record.length = le::u32(header);
    record.offset = le::u32(header + 4);
    record.dataAt = at_ + kRecordHeaderSize;
    // The header fitted, so dataAt is at most size_ and this subtraction cannot wrap, whereas
    // dataAt + length could.
    if (record.length > size_ - record.dataAt) return fail("record data runs past the end of its payload");
    // Summed in 64 bits: offset 0xFFFFFFFF with length 2 would wrap to 1 in 32. An empty record
    // passes with any offset.
    if (record.length > 0 && std::uint64_t{record.offset} + record.length > newSize_)
        return fail("record reaches beyond the new file's size");
    // Moved only once every check has passed, so after a fault faultAt() still gives the bad
    // record's start.
    at_ = record.dataAt + record.length;
    return Result::record;
}

}  // namespace package
