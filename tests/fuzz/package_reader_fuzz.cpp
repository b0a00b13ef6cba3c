// Fuzz target: the package validator and its index, each field the index vouches for read
// again from the image as `orvpatch inspect` and the passes would.
#include <cstring>
#include <string>
#include <vector>

#include "check/package_validation.h"
#include "crc/crc32.h"
#include "decode/delta_decoder.h"
#include "fuzz_target.h"
#include "format/package.h"
#include "format/win1251.h"

namespace {

// Reads every field the index vouches for from the image itself, so that a sanitizer sees any
// byte outside it.
class IndexWalk {
public:
    // Keeps only the pointer and size, without copying, so the input buffer must outlive the walk.
    IndexWalk(const std::uint8_t* image, std::size_t size) : image_(image), size_(size) {}

    // For a grouped entry, image_ and size_ point at the group's bytes while walk() runs, so the
    // same checks serve positions counted from the group's start and positions in the package.
    // fuzzExpect aborts instead of throwing, so a broken property can't leave the two swapped.
    void entry(const package::Index& index, std::uint32_t i) {
        const package::Entry& entry = index.entry(i);
        // An entry of a group is read from the group's bytes, as the passes read it.
        const std::uint8_t* const package = image_;
        const std::size_t packageSize = size_;
        if (entry.group != 0) {
            package::MemoryBytes whole(image_, size_);
            package::ByteSource& bytes = index.bytes(entry, whole);
            // Each grouped entry loads its whole group again into this one buffer. The resize may
            // move it, so image_ is set from it only after the read.
            group_.resize(static_cast<std::size_t>(bytes.size()));
            fuzzExpect(bytes.read(0, group_.data(), group_.size()), "a group's bytes are held whole");
            image_ = group_.data();
            size_ = group_.size();
        }
        walk(index, i);
        // Without this the next ungrouped entry would be checked against the previous group's
        // buffer.
        image_ = package;
        size_ = packageSize;
    }

    std::uint32_t checksum = 0;
    std::size_t shown = 0;

private:
    // Where an entry ends in the package: its payload's end, or its group's.
    static std::uint64_t endOf(const package::Index& index, const package::Entry& e) {
        // Offsets of a group's members count from the group's start, so payloadEnd() is no package
        // position for them. Group numbers start at 1, with 0 for no group, hence the minus one
        // for the stored size.
        return e.group != 0 ? e.groupAt + index.groupStored(e.group - 1) : e.payloadEnd();
    }

public:
    static std::uint64_t lastEnd(const package::Index& index) {
        // With no entries the package ends where the first would have started.
        return index.entryCount() ? endOf(index, index.entry(index.entryCount() - 1)) : index.entriesPos();
    }

private:
    void walk(const package::Index& index, std::uint32_t i) {
        const package::Entry& entry = index.entry(i);
        const package::Entry* before = i == 0 ? nullptr : &index.entry(i - 1);
        const bool sameGroup = before && before->group == entry.group;
        // Three cases: the first member of a group starts at 0 in the group's bytes, a later
        // member at the previous member's payload end, and an ungrouped entry where its
        // predecessor, or that one's whole group, ends in the package. This relies on a group's
        // members being consecutive in the index.
        const std::uint64_t expectedAt = entry.group != 0 ? (sameGroup ? before->payloadEnd() : 0)
                                         : before ? endOf(index, *before) : index.entriesPos();
        fuzzExpect(entry.offset == expectedAt, "entries lie back to back in stored order");
        // The name starts 20 bytes in, and four more bytes lie between its stored area and the
        // payload. At offset 200 with a name length of 10, the name fills 220 to 229 and the
        // payload starts at 234.
        fuzzExpect(entry.offset + 24 + entry.nameLength == entry.payloadStart, "the payload follows the name");
        // Must come before the reads below, which take the header words and name straight from the
        // image.
        fuzzExpect(entry.payloadEnd() <= size_, "payload inside the image");
        fuzzExpect(le::u32(image_ + entry.offset) == entry.newSize && le::u32(image_ + entry.offset + 4) == entry.origSize &&
                       le::u32(image_ + entry.offset + 8) == entry.origCrc &&
                       le::u32(image_ + entry.offset + 12) == entry.kind,
                   "the header words as stored");
        const char* name = index.name(i);
        const std::size_t length = std::strlen(name);
        // Strictly less, because the stored length includes the terminating NUL; a stored length
        // of 0 fails here.
        fuzzExpect(length < entry.nameLength, "entry name ends within its stored length");
        fuzzExpect(std::memcmp(name, image_ + entry.offset + 20, length) == 0, "the name as stored");
        fuzzExpect(package::nameFault(name, length) == nullptr, "accepted name has no fault");
        const unsigned char* payload = image_ + entry.payloadStart;
        // Computing the CRC touches every payload byte, which is what lets a sanitizer notice a
        // bad range; the value itself is compared with nothing.
        checksum ^= Crc32(payload, entry.payloadSize);
        shown += win1251::toUtf8(name).size();
        if (entry.hasVariants()) {
            fuzzExpect(entry.variantCount >= 1 && entry.variantCount <= package::kMaxVariants, "variant count in bounds");
            for (std::uint32_t k = 0; k < entry.variantCount; ++k) variant(entry, index.variant(i, k));
            // A null result means there is no whole content to check beside the variants.
            if (const package::Entry* full = index.full(i)) variant(entry, *full);
            return;
        }
        if (entry.isDelta()) {
            // Its payload was decoded whole by the validator; it holds no records.
            package::MemoryBytes bytes(image_, size_);
            fuzzExpect(delta::check(bytes, entry.deltaStart(), entry.deltaSize(), entry.copyBound(), entry.newSize) ==
                           nullptr,
                       "an accepted delta payload passes its check");
            fuzzExpect(entry.recordCount == 0, "delta entry has no records");
            fuzzExpect(entry.hasNewCrc && entry.newCrc == le::u32(payload + entry.deltaAt), "the stored new CRC as stored");
            if (entry.hasSource()) {
                const char* source = index.sourceName(i);
                const std::size_t sourceLength = std::strlen(source);
                fuzzExpect(package::sourceNameFault(source, sourceLength) == nullptr, "accepted source name has no fault");
                // The length test runs first and keeps memcmp within the stored source name, with
                // room for its NUL.
                fuzzExpect(le::u32(payload) > sourceLength && std::memcmp(source, payload + 4, sourceLength) == 0,
                           "the source name as stored");
                // The payload opens with the name length, the name, then the source's size and
                // CRC. With a length of 16 the name fills bytes 4 to 19, the size is at 20, the
                // CRC at 24, and deltaAt is 28.
                fuzzExpect(entry.sourceSize > 0 && entry.deltaAt == 4 + le::u32(payload) + 8 &&
                               le::u32(payload + entry.deltaAt - 8) == entry.sourceSize &&
                               le::u32(payload + entry.deltaAt - 4) == entry.sourceCrc,
                           "the source's size and CRC as stored");
            }
        } else if (entry.isFolder()) {
            fuzzExpect(entry.newSize == 0 && entry.origSize == 0 && entry.origCrc == 0 && entry.payloadSize == 0,
                       "a folder entry is its name only");
        } else if (entry.isNewFile() && entry.kind == package::kKindClassic) {
            // The checked kind's new file is records, walked below.
            fuzzExpect(entry.payloadSize == entry.newSize, "new-file payload is the whole file");
            fuzzExpect(entry.recordCount == 0, "new-file entry has no records");
        } else {
            fuzzExpect(recordsOf(entry, payload) == entry.recordCount, "record count as walked");
        }
    }

    // A variant (or the whole content) of `entry`: inside its payload, and under its own kind's
    // rules as the passes read it.
    void variant(const package::Entry& entry, const package::Entry& v) {
        fuzzExpect(v.payloadStart >= entry.payloadStart && v.payloadEnd() <= entry.payloadEnd(), "variant inside its entry");
        fuzzExpect(v.newSize == entry.newSize && v.nameAt == entry.nameAt, "variant of its entry's file");
        // A removal makes no file, so it has no new CRC or payload to compare; its position and
        // name were checked above.
        if (v.isRemoval()) return;
        // Whichever old version a variant starts from, the result must be the same file.
        fuzzExpect(v.hasNewCrc && v.newCrc == entry.newCrc, "variant makes the entry's new file");
        if (v.isDelta()) {
            package::MemoryBytes bytes(image_, size_);
            fuzzExpect(delta::check(bytes, v.deltaStart(), v.deltaSize(), v.copyBound(), v.newSize) == nullptr,
                       "an accepted variant's delta passes its check");
        } else {
            fuzzExpect(recordsOf(v, image_ + v.payloadStart) == v.recordCount, "variant's record count as walked");
        }
    }

    // Counts the records, checking each lies in its payload and in the new file.
    static std::uint32_t recordsOf(const package::Entry& entry, const unsigned char* payload) {
        // Keeps `at` no greater than recordBytes(), so the subtractions below can't wrap.
        std::uint32_t count = 0;
        std::size_t at = 0;
        while (at < entry.recordBytes()) {
            fuzzExpect(entry.recordBytes() - at >= package::kRecordHeaderSize, "record header inside its payload");
            const std::uint32_t length = le::u32(payload + at);
            const std::uint32_t offset = le::u32(payload + at + 4);
            at += package::kRecordHeaderSize;
            // Compares with what is left instead of adding to `at`, so a huge length can't
            // overflow. With 30 record bytes and `at` at 20, a length of 10 passes and 11 fails.
            fuzzExpect(length <= entry.recordBytes() - at, "record data inside its payload");
            // A zero-length record writes nothing and may lie past the end, as the shrinking
            // seed's record at 303 does in a file of 300. The sum is 64-bit because offset
            // 0xFFFFFFFF plus 2 would wrap to 1.
            if (length > 0)
                fuzzExpect(std::uint64_t{offset} + length <= entry.newSize, "record inside the new file");
            at += length;
            ++count;
        }
        return count;
    }

    const std::uint8_t* image_;
    std::size_t size_;
    // Backs image_ while a grouped entry is walked.
    std::vector<std::uint8_t> group_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    package::Index index;
    const package::Verdict verdict = package::validate(data, size, &index);
    // Runs the validator again without an index, since callers use it both ways.
    const package::Verdict bare = package::validate(data, size);
    fuzzExpect(bare.valid == verdict.valid && bare.offset == verdict.offset,
               "the verdict does not depend on who asks for the index");
    if (!verdict.valid) {
        // An offset equal to the size is allowed: the fault may be that the bytes ran out.
        fuzzExpect(verdict.rule != nullptr && verdict.offset <= size, "a refusal names its rule and offset");
        fuzzExpect(index.entryCount() == 0, "a refused package leaves no index");
    } else {
        fuzzExpect(verdict.rule == nullptr, "a valid package names no rule");
        // The header counts a group once, whatever its number of members: five entries, three of
        // them in one group, give 1 + 2 = 3.
        std::uint32_t topLevel = index.groupCount();  // a group counts as one
        for (std::uint32_t i = 0; i < index.entryCount(); ++i) topLevel += index.entry(i).group == 0;
        fuzzExpect(topLevel == le::u32(data + package::kEntryCountOffset), "every entry indexed");
        fuzzExpect(std::strlen(index.title()) < package::kTitleAreaSize, "title ends in its area");
        fuzzExpect(std::strlen(index.regKey()) < package::kRegKeyCapacity, "registry key fits its buffer");
        fuzzExpect(std::strlen(index.regValue()) < package::kRegValueCapacity, "value name fits its buffer");
        fuzzExpect(index.entriesPos() <= size, "entries start inside the image");
        IndexWalk walk(data, size);
        for (std::uint32_t i = 0; i < index.entryCount(); ++i) walk.entry(index, i);
        // Together with the back-to-back check on each entry, this leaves no room for stray bytes
        // after the last one.
        fuzzExpect(IndexWalk::lastEnd(index) == size, "the last payload ends the package");
        walk.shown += win1251::toUtf8(index.title()).size() + win1251::toUtf8(index.regKey()).size() +
                      win1251::toUtf8(index.regValue()).size();
    }
    // The name rule alone, over arbitrary bytes.
    if (size > 0) package::nameFault(reinterpret_cast<const char*>(data), size);
    // Refused and accepted inputs both return 0; a broken property shows only as an abort.
    return 0;
}
