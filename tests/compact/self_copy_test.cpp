// Self-copies: the control stream's escape refused where it reaches outside what was produced
// or overlaps its own bytes, decoded from the chunk in hand or read back from what was written
// wherever the pass's chunks end, and the encoder's far repeats of a new file.
#include <gtest/gtest.h>

#include <cstring>

#include "check/package_validation.h"
#include "compact/delta_encoder.h"
#include "compact/self_copies.h"
#include "decode/delta_decoder.h"
#include "decode/ahead_source.h"
#include "decode/delta_source.h"
#include "delta_test_data.h"
#include "format/delta_format.h"
#include "format/le_bytes.h"
#include "format/package.h"
#include "format/package_writer.h"

using namespace delta_test;

namespace {

const Bytes kOld = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};

void putSelfCopy(Bytes& control, std::uint64_t length, std::uint64_t distance) {
    putVarint(control, delta::kSelfCopyEscape);
    putVarint(control, length);
    putVarint(control, distance);
}

std::uint32_t selfCopyWord(const unsigned (&codecs)[3]) {
    return delta::perStreamCodecWord(16, codecs, delta::kNoFeatures) | delta::kSelfCopiesBit;
}
const unsigned kZstdThroughout[] = {delta::kStreamZstd, delta::kStreamZstd, delta::kStreamZstd};
const unsigned kLzma2Bzip2Zstd[] = {delta::kStreamLzma2, delta::kStreamBzip2, delta::kStreamZstd};
const unsigned kBzip2ZstdLzma2[] = {delta::kStreamBzip2, delta::kStreamZstd, delta::kStreamLzma2};

// New "abcdefghXY" + "abcdefgh" (8 back 10) + old "CDEF" + "!" + "EF!" (3 back 3, right
// behind it): 26 bytes.
const std::string kNew = "abcdefghXYabcdefghCDEF!EF!";
Bytes soundControl() {
    Bytes control;
    putAdd(control, 10);
    putSelfCopy(control, 8, 10);
    putCopy(control, delta::kCopy, 4, 2);
    putAdd(control, 1);
    putSelfCopy(control, 3, 3);
    return control;
}
const Bytes kLiterals = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'X', 'Y', '!'};

// What the test has written of the new file, as the pass's temporary file; a read of bytes
// not written yet fails.
class Written : public WrittenFile {
public:
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
        ++reads;
        if (offset > bytes.size() || size > bytes.size() - offset) return false;
        std::memcpy(out, bytes.data() + offset, size);
        return true;
    }
    virtual ~Written() = default;
    Bytes bytes;
    int reads = 0;
};

// The source's bytes, produced in chunks of at most `chunk` and "written" after each; the
// status that ended it.
// With `ahead`, the source the installer runs (a file of 4 MiB or more on a thread of its own).
ContentSource::Status produce(const Bytes& payload, std::uint32_t oldSize, const Bytes& old, std::uint32_t newSize,
                              std::size_t chunk, Written& written, bool giveWritten = true, bool ahead = false) {
    package::Entry entry = deltaEntry(payload, oldSize, newSize);
    entry.deltaAt = 0;
    package::MemoryBytes bytes(payload.data(), payload.size());
    MemoryOldFile oldFile(old);
    const auto source = ahead ? ahead::makeSource(entry, bytes, oldSize ? &oldFile : nullptr)
                              : delta::makeSource(entry, bytes, oldSize ? &oldFile : nullptr);
    if (giveWritten) source->setWritten(&written);
    std::vector<unsigned char> out(chunk);
    for (;;) {
        std::size_t produced = 0;
        const ContentSource::Status status = source->next(out.data(), chunk, produced);
        written.bytes.insert(written.bytes.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced));
        if (status != ContentSource::Status::more) return status;
        if (produced == 0) return status;
    }
}

const char* checkOf(const Bytes& payload, std::uint32_t oldSize, std::uint32_t newSize) {
    return delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), oldSize, newSize);
}

Bytes packageWith(const Bytes& payload, std::uint32_t oldSize, std::uint32_t newSize) {
    package::PackageWriter writer("t", "k", "v");
    writer.addDeltaEntry("\\f.bin", oldSize, 0, newSize, payload);
    return writer.image();
}

}  // namespace

TEST(SelfCopy, DecodesWhereverTheChunksEnd) {
    for (const auto* codecs : {&kZstdThroughout, &kLzma2Bzip2Zstd, &kBzip2ZstdLzma2}) {
        const Bytes payload = assemble(soundControl(), {}, kLiterals, 0, selfCopyWord(*codecs));
        const auto size = static_cast<std::uint32_t>(kNew.size());
        ASSERT_EQ(checkOf(payload, 10, size), nullptr);
        const Bytes image = packageWith(payload, 10, size);
        EXPECT_TRUE(package::validate(image.data(), image.size()).valid);
        for (std::size_t chunk = 1; chunk <= kNew.size() + 1; ++chunk) {
            SCOPED_TRACE(chunk);
            Written written;
            EXPECT_EQ(produce(payload, 10, kOld, size, chunk, written), ContentSource::Status::done);
            EXPECT_EQ(std::string(written.bytes.begin(), written.bytes.end()), kNew);
            // A copy inside the chunk in hand needs no read; the first one's source is written
            // once a chunk ends within its first 10 bytes.
            if (chunk >= kNew.size()) {
                EXPECT_EQ(written.reads, 0);
            }
            if (chunk <= 10) {
                EXPECT_GT(written.reads, 0);
            }
        }
    }
}

TEST(SelfCopy, TheBitAllowsSelfCopiesWithoutNeedingThem) {
    Bytes control;
    putAdd(control, 3);
    const Bytes payload = assemble(control, {}, {'a', 'b', 'c'}, 0, selfCopyWord(kZstdThroughout));
    EXPECT_EQ(checkOf(payload, 0, 3), nullptr);
}

TEST(SelfCopy, WithoutTheWrittenFileTheSourceCannotRead) {
    const Bytes payload = assemble(soundControl(), {}, kLiterals, 0, selfCopyWord(kZstdThroughout));
    Written written;
    EXPECT_EQ(produce(payload, 10, kOld, static_cast<std::uint32_t>(kNew.size()), 4, written, false),
              ContentSource::Status::cannotRead);
}

TEST(SelfCopy, BrokenSelfCopiesAreRefused) {
    struct Case {
        const char* name;
        Bytes control;
        std::uint32_t newSize;
        std::uint32_t word;
        const char* fault;
    };
    const std::uint32_t word = selfCopyWord(kZstdThroughout);
    const auto addThen = [](std::uint64_t length, std::uint64_t distance) {
        Bytes c;
        putAdd(c, 2);
        putSelfCopy(c, length, distance);
        return c;
    };
    Bytes noDistance;
    putAdd(noDistance, 2);
    putVarint(noDistance, delta::kSelfCopyEscape);
    putVarint(noDistance, 2);
    Bytes lengthZero;
    putAdd(lengthZero, 2);
    putSelfCopy(lengthZero, 0, 1);
    const std::vector<Case> cases = {
        {"past what was produced", addThen(1, 3), 3, word, "a self-copy reaches before the new file's first byte"},
        {"before any byte", [] { Bytes c; putSelfCopy(c, 1, 1); return c; }(), 3, word,
         "a self-copy reaches before the new file's first byte"},
        {"zero distance", addThen(1, 0), 3, word, "a self-copy overlaps the bytes it produces"},
        // A run copy as LZ77 has it (distance below length) is not one: the reader serves
        // a self-copy whole from bytes produced before it.
        {"overlapping its own bytes", addThen(4, 2), 6, word, "a self-copy overlaps the bytes it produces"},
        {"length 0", lengthZero, 3, word, "delta instruction of length 0"},
        {"past the new file", addThen(2, 2), 3, word, "delta instructions describe more than the new file's size"},
        {"without its distance", noDistance, 4, word, "an instruction runs past the end of the control stream"},
        {"without the bit: an add of length 0", addThen(2, 2), 4, delta::perStreamCodecWord(16, kZstdThroughout, 0),
         "delta instruction of length 0"},
        {"bit 7 of byte 1", addThen(2, 2), 4, word | 0x8000u, "unknown codec of a delta stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes payload = assemble(c.control, {}, {'a', 'b'}, 0, c.word);
        EXPECT_STREQ(checkOf(payload, 0, c.newSize), c.fault);
        const Bytes image = packageWith(payload, 0, c.newSize);
        const package::Verdict verdict = package::validate(image.data(), image.size());
        EXPECT_FALSE(verdict.valid);
        if (verdict.rule) {
            EXPECT_STREQ(verdict.rule, c.fault);
        }
        // The source stops as damaged, never past the new size, never reading unwritten bytes.
        Written written;
        const package::Entry entry = deltaEntry(payload, 0, c.newSize);
        package::MemoryBytes bytes(payload.data(), payload.size());
        const auto source = delta::makeSource(entry, bytes, nullptr);
        source->setWritten(&written);
        unsigned char out[8];
        std::size_t produced = 0;
        ContentSource::Status status = ContentSource::Status::more;
        for (int i = 0; i < 20 && status == ContentSource::Status::more; ++i) {
            status = source->next(out, 1, produced);
            written.bytes.insert(written.bytes.end(), out, out + produced);
        }
        EXPECT_EQ(status, ContentSource::Status::damaged);
        EXPECT_LE(written.bytes.size(), c.newSize);
    }
}

namespace {

// 3 MiB, 10 MiB of other bytes, the 3 MiB again (13 MiB back, past the 8 MiB window), 2 MiB
// more, and half a megabyte of the 10 MiB again from 12.5 MiB back.
Bytes farRepeats() {
    const Bytes a = randomBytes(1, 3u << 20);
    const Bytes b = randomBytes(2, 10u << 20);
    const Bytes c = randomBytes(3, 2u << 20);
    Bytes fresh = a;
    fresh.insert(fresh.end(), b.begin(), b.end());
    fresh.insert(fresh.end(), a.begin(), a.end());
    fresh.insert(fresh.end(), c.begin(), c.end());
    fresh.insert(fresh.end(), b.begin() + 1000, b.begin() + 1000 + (512 << 10));
    return fresh;
}

Bytes encodeNew(const Bytes& fresh, bool selfCopies) {
    delta::EncodeOptions options;
    options.threads = 2;
    options.selfCopies = selfCopies;
    std::vector<unsigned char> payload;
    std::string error;
    EXPECT_TRUE(delta::encodePayload(nullptr, 0, fresh.data(), fresh.size(), payload, error, nullptr, options)) << error;
    return payload;
}

}  // namespace

TEST(SelfCopy, TheEncoderFindsRepeatsPastTheWindow) {
    const Bytes fresh = farRepeats();
    std::vector<delta::SelfCopyFound> found;
    ASSERT_TRUE(delta::findSelfCopies(fresh.data(), fresh.size(), 8u << 20, found));
    ASSERT_EQ(found.size(), 2u);
    // Each as long as the repeat at least (a byte that happens to match may stretch it), from
    // its own distance back, and equal there.
    const std::uint32_t repeats[2][3] = {{13u << 20, 0, 3u << 20}, {18u << 20, (3u << 20) + 1000, 512u << 10}};
    for (std::size_t i = 0; i < 2; ++i) {
        const delta::SelfCopyFound& f = found[i];
        EXPECT_EQ(f.at - f.source, repeats[i][0] - repeats[i][1]);
        EXPECT_LE(f.at, repeats[i][0]);
        EXPECT_GE(std::uint64_t{f.at} + f.length, std::uint64_t{repeats[i][0]} + repeats[i][2]);
        EXPECT_LT(f.length, repeats[i][2] + 64);
        EXPECT_EQ(std::memcmp(fresh.data() + f.at, fresh.data() + f.source, f.length), 0);
    }
    // Within the window, zstd's own: nothing.
    ASSERT_TRUE(delta::findSelfCopies(fresh.data(), fresh.size(), 16u << 20, found));
    EXPECT_TRUE(found.empty());
}

TEST(SelfCopy, AFarRepeatingNewFileIsSmallerAndDecodes) {
    const Bytes fresh = farRepeats();
    const Bytes plain = encodeNew(fresh, false);
    const Bytes copied = encodeNew(fresh, true);
    ASSERT_FALSE(copied.empty());
    EXPECT_LT(copied.size() + (3u << 20), plain.size());
    EXPECT_NE(le::u32(copied.data() + delta::kDictionaryOffset) & delta::kSelfCopiesBit, 0u);
    const auto size = static_cast<std::uint32_t>(fresh.size());
    ASSERT_EQ(checkOf(copied, 0, size), nullptr);
    for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{1000003}}) {
        Written written;
        ASSERT_EQ(produce(copied, 0, {}, size, chunk, written), ContentSource::Status::done);
        EXPECT_TRUE(written.bytes == fresh);
        EXPECT_GT(written.reads, 0);
    }
}

TEST(SelfCopy, ANewFileWithoutFarRepeatsKeepsItsPayload) {
    // Repeats only within the window (4 MiB back), and a file no larger than the window.
    Bytes fresh = randomBytes(4, 6u << 20);
    fresh.insert(fresh.end(), fresh.begin(), fresh.begin() + (4 << 20));
    EXPECT_TRUE(encodeNew(fresh, true) == encodeNew(fresh, false));
    const Bytes small = textBytes(5, 1u << 20);
    EXPECT_TRUE(encodeNew(small, true) == encodeNew(small, false));
}

TEST(SelfCopy, RunAheadOnAThreadTheyReadTheRingOrTheWrittenFile) {
    // 4 MiB of literals, then self-copies near enough for the ring of chunks (3 slots of 4)
    // and far, and one that spans both.
    const std::uint32_t head = 4u << 20;
    Bytes literals = randomBytes(9, head);
    Bytes control;
    putAdd(control, head);
    Bytes expected = literals;
    const auto copy = [&](std::uint32_t length, std::uint32_t distance) {
        putSelfCopy(control, length, distance);
        const std::size_t from = expected.size() - distance;
        for (std::uint32_t i = 0; i < length; ++i) expected.push_back(expected[from + i]);
    };
    copy(1000, 1000);
    copy(100000, 150000);
    copy(3u << 20, 4u << 20);
    for (std::uint32_t i = 1; i <= 64; ++i) copy(4096 + i, 70000 * i);
    copy(2u << 20, 2u << 20);
    const auto size = static_cast<std::uint32_t>(expected.size());
    const Bytes payload = assemble(control, {}, literals, 0, selfCopyWord(kZstdThroughout));
    ASSERT_EQ(checkOf(payload, 0, size), nullptr);
    for (const std::size_t chunk : {std::size_t{4096}, std::size_t{65536}, std::size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        Written written;
        ASSERT_EQ(produce(payload, 0, {}, size, chunk, written, true, true), ContentSource::Status::done);
        EXPECT_TRUE(written.bytes == expected);
        // Slots of 4 MiB hold the whole file: nothing to read back.
        if (chunk < (std::size_t{1} << 20)) {
            EXPECT_GT(written.reads, 0);
        } else {
            EXPECT_EQ(written.reads, 0);
        }
    }
}
