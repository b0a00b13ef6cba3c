// Fuzz target: the package validator and the walk over its entries that `orvpatch inspect`
// makes, reading every field the validator vouches for so that a sanitizer sees any byte
// outside the image.
#include <cstring>
#include <string>

#include "crc/crc32.h"
#include "decode/delta_decoder.h"
#include "fuzz_target.h"
#include "format/package.h"
#include "format/win1251.h"

namespace {

class InspectingVisitor : public package::EntryVisitor {
public:
    InspectingVisitor(const std::uint8_t* image, std::size_t size, std::uint32_t stopAfter)
        : image_(image), end_(image + size), stopAfter_(stopAfter) {}

    bool visit(const package::EntryView& entry) override {
        fuzzExpect(entry.index == seen, "entries are visited in stored order");
        fuzzExpect(entry.offset < static_cast<std::size_t>(end_ - image_), "entry offset inside the image");
        const auto* name = reinterpret_cast<const std::uint8_t*>(entry.name);
        fuzzExpect(entry.nameLength > 0 && inside(name, entry.nameLength), "entry name inside the image");
        const std::size_t length = std::strlen(entry.name);
        fuzzExpect(length < entry.nameLength, "entry name ends within its stored length");
        fuzzExpect(package::nameFault(entry.name, length) == nullptr, "accepted name has no fault");
        fuzzExpect(inside(entry.payload, entry.payloadSize), "payload inside the image");
        checksum ^= Crc32(entry.payload, entry.payloadSize);
        shown += win1251::toUtf8(entry.name).size();
        if (entry.reserved == package::kKindDelta) {
            // Its payload was decoded whole by the validator; it holds no records.
            fuzzExpect(delta::check(entry.payload, entry.payloadSize, entry.origSize, entry.newSize) == nullptr,
                       "an accepted delta payload passes its check");
            fuzzExpect(entry.recordCount == 0, "delta entry has no records");
        } else if (entry.isNewFile()) {
            fuzzExpect(entry.payloadSize == entry.newSize, "new-file payload is the whole file");
            fuzzExpect(entry.recordCount == 0, "new-file entry has no records");
        } else {
            fuzzExpect(recordsOf(entry) == entry.recordCount, "record count as walked");
        }
        ++seen;
        return seen != stopAfter_;
    }

    std::uint32_t seen = 0;
    std::uint32_t checksum = 0;
    std::size_t shown = 0;

private:
    bool inside(const std::uint8_t* p, std::size_t n) const {
        return p >= image_ && p <= end_ && n <= static_cast<std::size_t>(end_ - p);
    }

    // Counts the records, checking each lies in its payload and in the new file.
    static std::uint32_t recordsOf(const package::EntryView& entry) {
        std::uint32_t count = 0;
        std::size_t at = 0;
        while (at < entry.payloadSize) {
            fuzzExpect(entry.payloadSize - at >= package::kRecordHeaderSize, "record header inside its payload");
            const std::uint32_t length = le::u32(entry.payload + at);
            const std::uint32_t offset = le::u32(entry.payload + at + 4);
            at += package::kRecordHeaderSize;
            fuzzExpect(length <= entry.payloadSize - at, "record data inside its payload");
            if (length > 0)
                fuzzExpect(std::uint64_t{offset} + length <= entry.newSize, "record inside the new file");
            at += length;
            ++count;
        }
        return count;
    }

    const std::uint8_t* image_;
    const std::uint8_t* end_;
    std::uint32_t stopAfter_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    package::HeaderView header{};
    InspectingVisitor visitor(data, size, 0);
    const package::Verdict verdict = package::validate(data, size, &header, &visitor);
    const package::Verdict bare = package::validate(data, size);
    fuzzExpect(bare.valid == verdict.valid && bare.offset == verdict.offset,
               "the verdict does not depend on who watches");
    if (!verdict.valid) {
        fuzzExpect(verdict.rule != nullptr && verdict.offset <= size, "a refusal names its rule and offset");
    } else {
        fuzzExpect(verdict.rule == nullptr, "a valid package names no rule");
        fuzzExpect(visitor.seen == header.entryCount, "every entry visited");
        fuzzExpect(std::strlen(header.title) < package::kTitleAreaSize, "title ends in its area");
        fuzzExpect(std::strlen(header.regKey) < package::kRegKeyCapacity, "registry key fits its buffer");
        fuzzExpect(std::strlen(header.regValue) < package::kRegValueCapacity, "value name fits its buffer");
        fuzzExpect(header.entriesPos <= size, "entries start inside the image");
        visitor.shown += win1251::toUtf8(header.title).size() + win1251::toUtf8(header.regKey).size() +
                         win1251::toUtf8(header.regValue).size();
        // A walk that its visitor stops early ends without a fault.
        InspectingVisitor stopping(data, size, 1);
        package::validate(data, size, nullptr, &stopping);
        fuzzExpect(stopping.seen == (header.entryCount > 0 ? 1u : 0u), "a stopped walk visits no further");
    }
    // The name rule alone, over arbitrary bytes.
    if (size > 0) package::nameFault(reinterpret_cast<const char*>(data), size);
    return 0;
}
