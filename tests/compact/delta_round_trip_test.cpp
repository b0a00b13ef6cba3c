// Every kind of change through the delta kind: encoded, checked as the validator checks it,
// and produced again by the content source in chunks of several sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "crc/crc32.h"
#include "decode/delta_decoder.h"
#include "compact/delta_encoder.h"
#include "compact/stream_choice.h"
#include "decode/delta_source.h"
#include "decode/reference_map.h"
#include "delta_test_data.h"
#include "image_fixtures.h"
#include "format/delta_format.h"
#include "format/label_format.h"
#include "decode/label_scan.h"
#include "format/le_bytes.h"

using delta_test::Bytes;
using delta_test::encode;
using delta_test::MemoryOldFile;

namespace {

// A delta entry's source over `payload` as the validator would index it, with the bytes it
// reads its payload from.
struct DeltaRun {
    // Declared before `source` so that it is destroyed after it. It lives on the heap so that its
    // address stays the same when a DeltaRun is moved.
    std::unique_ptr<package::MemoryBytes> bytes;
    std::unique_ptr<ContentSource> source;
    ContentSource& operator*() const { return *source; }
    ContentSource* operator->() const { return source.get(); }
};

DeltaRun deltaSource(const Bytes& payload, std::uint32_t oldSize, std::uint32_t newSize, OldFile* old) {
    package::Entry entry{};
    entry.newSize = newSize;
    entry.origSize = oldSize;
    entry.kind = package::kKindDelta;
    entry.payloadSize = static_cast<std::uint32_t>(payload.size());
    entry.hasNewCrc = true;
    entry.newCrc = le::u32(payload.data() + delta::kCrcOffset);
    DeltaRun run{std::make_unique<package::MemoryBytes>(payload.data(), payload.size()), nullptr};
    run.source = delta::makeSource(entry, *run.bytes, old);
    return run;
}

// Runs the source to its end; returns its last status.
ContentSource::Status produce(ContentSource& source, std::size_t capacity, Bytes& out) {
    Bytes chunk(capacity);
    // The bound turns a source that answers `more` for ever into a failed test instead of a hang.
    // A call that produces nothing but answers `more` is allowed.
    for (int guard = 0; guard < 100000000; ++guard) {
        std::size_t produced = 0;
        const ContentSource::Status status = source.next(chunk.data(), capacity, produced);
        EXPECT_LE(produced, capacity);
        // Appended before the status is looked at, because the call that reports the end may also
        // deliver bytes.
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        if (status != ContentSource::Status::more) return status;
    }
    // Reached only when the guard runs out. The callers expect `done` or `cannotRead`, so this
    // status fails their check.
    return ContentSource::Status::damaged;
}

// A hand-made payload: it passes the check, and gives `expected` from `oldContent` whatever
// the pieces it is asked for.
void expectSoundInAnyPieces(const Bytes& payload, const Bytes& oldContent, const Bytes& expected,
                            std::initializer_list<std::size_t> capacities) {
    const auto oldSize = static_cast<std::uint32_t>(oldContent.size());
    const auto newSize = static_cast<std::uint32_t>(expected.size());
    ASSERT_EQ(delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), oldSize, newSize), nullptr);
    for (const std::size_t capacity : capacities) {
        SCOPED_TRACE(capacity);
        MemoryOldFile old(oldContent, oldContent.size());
        const auto source = deltaSource(payload, oldSize, newSize, &old);
        Bytes out;
        EXPECT_EQ(produce(*source, capacity, out), ContentSource::Status::done);
        EXPECT_TRUE(out == expected);
    }
}

// Label tables as the control stream holds them, each sorted by old target here.
void putTables(Bytes& control, delta::LabelTable& labels) {
    for (auto& table : labels.byKind) {
        std::sort(table.begin(), table.end(), [](const delta::Label& a, const delta::Label& b) { return a.oldTarget < b.oldTarget; });
        table.erase(std::unique(table.begin(), table.end(),
                                [](const delta::Label& a, const delta::Label& b) { return a.oldTarget == b.oldTarget; }),
                    table.end());
        delta_test::putVarint(control, table.size());
        std::uint32_t key = 0;
        std::int64_t shift = 0;
        for (const delta::Label& l : table) {
            const std::int64_t next = std::int64_t{l.newTarget} - l.oldTarget;
            delta_test::putVarint(control, l.oldTarget - key);
            const std::int64_t d = next - shift;
            delta_test::putVarint(control, d < 0 ? (static_cast<std::uint64_t>(-(d + 1)) << 1) | 1 : static_cast<std::uint64_t>(d) << 1);
            key = l.oldTarget;
            shift = next;
        }
    }
}

}  // namespace

TEST(DeltaRoundTrip, EveryKindOfChange) {
    for (const auto& pair : delta_test::changeKinds()) {
        SCOPED_TRACE(pair.name);
        const Bytes payload = encode(pair.oldContent, pair.newContent);
        const auto oldSize = static_cast<std::uint32_t>(pair.oldContent.size());
        const auto newSize = static_cast<std::uint32_t>(pair.newContent.size());
        // A null result is acceptance.
        EXPECT_EQ(delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), oldSize, newSize), nullptr);
        // Each pair carries its own size limit, so an encoder that still round-trips but stops
        // finding the matches fails here.
        EXPECT_LE(payload.size(), pair.largestPayload);
        // One byte a call stops at every possible place; 4099 is just off a power of two, so chunk
        // ends drift across the boundaries of any power-of-two buffer; 65536 takes large pieces.
        const std::size_t capacities[] = {1, 4099, 1 << 16};
        for (const std::size_t capacity : capacities) {
            // One call for each byte is too slow for the larger pairs, which are left to the other
            // two capacities.
            if (capacity == 1 && pair.newContent.size() > 70000) continue;
            SCOPED_TRACE(capacity);
            MemoryOldFile old(pair.oldContent, pair.oldContent.size());
            // A fresh source for each capacity, since produce() runs it to its end.
            const auto source = deltaSource(payload, oldSize, newSize, &old);
            Bytes out;
            EXPECT_EQ(produce(*source, capacity, out), ContentSource::Status::done);
            EXPECT_TRUE(out == pair.newContent);
            std::uint32_t crc = 0;
            // Asserted, so that the comparison below never runs on the zero `crc` started with.
            ASSERT_TRUE(source->storedCrc(crc));
            EXPECT_EQ(crc, Crc32(pair.newContent.data(), newSize));
        }
    }
}

TEST(DeltaRoundTrip, ExactCopiesTakeNoDifferenceBytes) {
    // A file inserted into an archive: the old content is copied, not differenced.
    const Bytes base = delta_test::randomBytes(11, 400000);
    // The new content is 200000 old bytes, 30000 inserted bytes and the other 200000 old bytes.
    Bytes fresh(base.begin(), base.begin() + 200000);
    const Bytes insert = delta_test::textBytes(12, 30000);
    fresh.insert(fresh.end(), insert.begin(), insert.end());
    fresh.insert(fresh.end(), base.begin() + 200000, base.end());
    const Bytes payload = encode(base, fresh);
    // Both copies must be exact to leave this at zero. The literal size below must equal the
    // insertion to the byte: a second copy that started one byte late would make it 30001.
    EXPECT_EQ(le::u32(payload.data() + 20), 0u) << "difference stream raw size";
    EXPECT_EQ(le::u32(payload.data() + 28), insert.size()) << "literal stream raw size";
}

TEST(DeltaRoundTrip, AWholeCopyOfTheOldFileIsOneSmallPayload) {
    // A renamed file: one copy, without a match search, whatever the size.
    for (const std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const Bytes content = delta_test::randomBytes(21, size);
        const std::uint32_t crc = Crc32(content.data(), static_cast<std::uint32_t>(size));
        Bytes payload;
        std::string error;
        // The encoder gets only the size and the CRC, never the content, which is why a payload
        // for 3 MiB can keep to the same limit of 100 bytes as one for a single byte.
        ASSERT_TRUE(delta::encodeWholeCopy(size, crc, payload, error)) << error;
        EXPECT_LT(payload.size(), 100u);
        const auto n = static_cast<std::uint32_t>(size);
        EXPECT_EQ(delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), n, n), nullptr);
        MemoryOldFile old(content, size);
        const auto source = deltaSource(payload, n, n, &old);
        Bytes out;
        EXPECT_EQ(produce(*source, 1 << 16, out), ContentSource::Status::done);
        EXPECT_TRUE(out == content);
    }
    Bytes payload;
    std::string error;
    // An empty file has nothing to copy, and the encoder refuses it instead of writing an empty
    // copy.
    EXPECT_FALSE(delta::encodeWholeCopy(0, 0, payload, error));
}

TEST(DeltaRoundTrip, AShorterOldFileThanRecordedGivesAWrongCrcNotAFault) {
    // After a waived size mismatch the old file may lack bytes a copy needs: the source still
    // produces newSize bytes, and the stored CRC shows they are not the new file.
    const auto pairs = delta_test::changeKinds();
    const auto& pair = pairs[0];
    const Bytes payload = encode(pair.oldContent, pair.newContent);
    // Only half of the old bytes can be read, while the entry built below still records the full
    // old size.
    MemoryOldFile old(pair.oldContent, pair.oldContent.size() / 2);
    const auto source = deltaSource(payload, static_cast<std::uint32_t>(pair.oldContent.size()), static_cast<std::uint32_t>(pair.newContent.size()), &old);
    Bytes out;
    // The status is `done` although the content is wrong, so `done` alone is no proof of a good
    // result: whoever uses the source has to compare the CRC as well.
    EXPECT_EQ(produce(*source, 1 << 16, out), ContentSource::Status::done);
    ASSERT_EQ(out.size(), pair.newContent.size());
    std::uint32_t crc = 0;
    ASSERT_TRUE(source->storedCrc(crc));
    EXPECT_NE(crc, Crc32(out.data(), static_cast<std::uint32_t>(out.size())));
}

TEST(DeltaRoundTrip, AnOldFileThatCannotBeReadIsReported) {
    // Claims a size of 1 MiB but fails each read, so the failure is a read error and not a file
    // that is too short. The test before this one covers the short file, which ends in `done`; the
    // two cases must stay distinct.
    class FailingOldFile : public OldFile {
    public:
        bool readAt(std::uint64_t, unsigned char*, std::size_t) override { return false; }
        std::uint64_t size() const override { return 1 << 20; }
        virtual ~FailingOldFile() = default;
    } old;
    const auto pairs = delta_test::changeKinds();
    const Bytes payload = encode(pairs[0].oldContent, pairs[0].newContent);
    const auto source = deltaSource(payload, static_cast<std::uint32_t>(pairs[0].oldContent.size()),
                                                     static_cast<std::uint32_t>(pairs[0].newContent.size()), &old);
    Bytes out;
    EXPECT_EQ(produce(*source, 4096, out), ContentSource::Status::cannotRead);
}

TEST(DeltaRoundTrip, PayloadsOfTheEarlierCodecStillDecode) {
    // Written by the LZMA2 and bzip2 encoder for pairs of changeKinds(), before zstd.
    const auto pairs = delta_test::changeKinds();
    // Counts the payload files that were opened. Pairs without one are skipped silently, so
    // without the check at the end a wrong directory or a renamed pair would let the test pass
    // having decoded nothing.
    int found = 0;
    for (const auto& pair : pairs) {
        std::string file = pair.name;
        // The pair's name is also its file name: "shifted executable" is looked for as
        // shifted-executable.bin. Renaming a pair in the test data therefore means renaming its
        // file too.
        std::replace(file.begin(), file.end(), ' ', '-');
        const std::string path = std::string(LEGACY_PAYLOADS) + "/" + file + ".bin";
        FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) continue;
        ++found;
        SCOPED_TRACE(pair.name);
        Bytes payload;
        unsigned char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) payload.insert(payload.end(), buffer, buffer + n);
        std::fclose(in);
        // The top byte of this word names the codec. Checking it proves that the file really
        // exercises the older decoder and was not written again by the present encoder.
        ASSERT_EQ(le::u32(payload.data() + delta::kDictionaryOffset) >> 24, delta::kCodecLzma2Bzip2);
        const auto oldSize = static_cast<std::uint32_t>(pair.oldContent.size());
        const auto newSize = static_cast<std::uint32_t>(pair.newContent.size());
        EXPECT_EQ(delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), oldSize, newSize), nullptr);
        MemoryOldFile old(pair.oldContent, pair.oldContent.size());
        const auto source = deltaSource(payload, oldSize, newSize, &old);
        Bytes out;
        EXPECT_EQ(produce(*source, 4099, out), ContentSource::Status::done);
        EXPECT_TRUE(out == pair.newContent);
    }
    EXPECT_EQ(found, 7);
}

namespace {

// Like encode(), but with the caller's options. With a size limit set, success may come with an
// empty payload, so a caller that reads the header has to rule that out first.
Bytes encodeWith(const Bytes& oldContent, const Bytes& newContent, const delta::EncodeOptions& options) {
    Bytes payload;
    std::string error;
    EXPECT_TRUE(delta::encodePayload(oldContent.data(), oldContent.size(), newContent.data(), newContent.size(),
                                     payload, error, nullptr, options))
        << error;
    return payload;
}

void expectRoundTrip(const Bytes& oldContent, const Bytes& newContent, const Bytes& payload) {
    const auto oldSize = static_cast<std::uint32_t>(oldContent.size());
    const auto newSize = static_cast<std::uint32_t>(newContent.size());
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
    // with its next step.
    ASSERT_EQ(delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), oldSize, newSize), nullptr);
    MemoryOldFile old(oldContent, oldContent.size());
    const auto source = deltaSource(payload, oldSize, newSize, &old);
    Bytes out;
    out.reserve(newContent.size());
    EXPECT_EQ(produce(*source, 1 << 20, out), ContentSource::Status::done);
    EXPECT_TRUE(out == newContent);
}

}  // namespace

TEST(DeltaRoundTrip, TheSameBytesWhateverTheNumberOfThreads) {
    // Several segments, with moved, changed and new stretches across their boundaries.
    Bytes oldContent = delta_test::executable(21, 9u << 20);
    Bytes newContent = delta_test::executable(21, 9u << 20, 5u << 20, 70000);
    const Bytes tail = delta_test::randomBytes(22, 300000);
    // The 300000 new bytes start 1000 bytes before the 4 MiB mark and so lie across it, from
    // 4193304 to 4493304.
    newContent.insert(newContent.begin() + (4u << 20) - 1000, tail.begin(), tail.end());
    delta::EncodeOptions options;
    options.threads = 1;
    const Bytes one = encodeWith(oldContent, newContent, options);
    // The single-threaded payload is decoded once. The others are only compared with it byte for
    // byte, which proves them just as well and also shows that thread timing does not leak into
    // the output.
    expectRoundTrip(oldContent, newContent, one);
    for (const unsigned threads : {2u, 5u, 16u}) {
        options.threads = threads;
        EXPECT_TRUE(encodeWith(oldContent, newContent, options) == one) << threads << " threads";
    }
}

TEST(DeltaRoundTrip, ContentThatDefeatsNaiveMatchersGivesSmallPayloads) {
    // Runs of one byte, repeated blocks and zeros: each byte is matched a bounded number of
    // times, so these take well under a second (they took minutes before).
    struct Shape {
        const char* name;
        Bytes oldContent;
        Bytes newContent;
        std::size_t largestPayload;
    };
    std::vector<Shape> shapes;
    Bytes zeros(64u << 20, 0);
    Bytes zerosChanged = zeros;
    // Changes 13 bytes, at 1000 and then every 5 MiB up to 60 MiB + 1000.
    for (std::size_t i = 1000; i < zerosChanged.size(); i += 5u << 20) zerosChanged[i] = 7;
    shapes.push_back({"64 MiB of zeros, a byte changed every 5 MiB", zeros, zerosChanged, 2000});
    shapes.push_back({"64 MiB of zeros from random bytes", delta_test::randomBytes(31, 1u << 20), zeros, 20000});
    const Bytes block = delta_test::randomBytes(32, 4096);
    Bytes blocks;
    for (int i = 0; i < 4096; ++i) blocks.insert(blocks.end(), block.begin(), block.end());
    // Dropping 100 bytes puts every block out of step with the old ones, while each stretch still
    // matches at thousands of old positions, all equally good.
    Bytes blocksShifted(blocks.begin() + 100, blocks.end());
    blocksShifted[12345] ^= 1;
    shapes.push_back({"one 4 KiB block 4096 times, shifted", blocks, blocksShifted, 2000});
    Bytes runs;
    // Run lengths jump about between 1 and 70000 (1, 7920, 15839 and so on) while the byte value
    // cycles through 0 to 3.
    for (int i = 0; runs.size() < (16u << 20); ++i) runs.insert(runs.end(), 1 + (i * 7919) % 70000, static_cast<unsigned char>(i & 3));
    // Three bytes take away the first run, which is one byte long, and two bytes of the second, so
    // every later run is shifted.
    Bytes runsChanged(runs.begin() + 3, runs.end());
    shapes.push_back({"runs of one byte, of many lengths", runs, runsChanged, 400000});
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Bytes payload = encodeWith(shape.oldContent, shape.newContent, delta::EncodeOptions());
        EXPECT_LE(payload.size(), shape.largestPayload);
        expectRoundTrip(shape.oldContent, shape.newContent, payload);
    }
}

TEST(DeltaRoundTrip, DifferencesOfEveryShapeAddUpWhateverThePieces) {
    // Changed stretches of 1 to 20 bytes between zero runs of lengths around the coded
    // number's byte bounds, over several of the decoder's buffer fills, in copies whose ends
    // fall inside stretches and runs; read in pieces of every size around a word.
    const Bytes oldContent = delta_test::randomBytes(61, 300000);
    Bytes difference;
    const std::size_t runs[] = {1, 2, 7, 8, 9, 127, 128, 129, 16383, 16384, 70000};
    for (std::size_t i = 0; difference.size() < 250000; ++i) {
        for (std::size_t n = 0; n < 1 + i % 20; ++n) difference.push_back(static_cast<unsigned char>(1 + (i * 7 + n) % 255));
        difference.insert(difference.end(), runs[i % (sizeof runs / sizeof runs[0])], 0);
    }
    Bytes coded;
    for (std::size_t at = 0; at < difference.size();) {
        if (difference[at] != 0) {
            coded.push_back(difference[at++]);
            continue;
        }
        std::size_t run = 0;
        while (at + run < difference.size() && difference[at + run] == 0) ++run;
        coded.push_back(0);
        delta_test::putVarint(coded, run - 1);
        at += run;
    }
    Bytes control;
    Bytes expected;
    std::int64_t cursor = 0;
    for (std::size_t at = 0, i = 0; at < difference.size(); ++i) {
        const std::size_t length = std::min<std::size_t>(difference.size() - at, 1 + (i * 37813) % 30011);
        const std::int64_t source = static_cast<std::int64_t>((at * 3) % (oldContent.size() - length));
        delta_test::putCopy(control, delta::kCopyWithDifferences, static_cast<std::uint32_t>(length), source - cursor);
        for (std::size_t k = 0; k < length; ++k)
            expected.push_back(static_cast<unsigned char>(oldContent[static_cast<std::size_t>(source) + k] + difference[at + k]));
        cursor = source + static_cast<std::int64_t>(length);
        at += length;
    }
    const auto newSize = static_cast<std::uint32_t>(expected.size());
    const Bytes payload = delta_test::assemble(control, coded, {}, Crc32(expected.data(), newSize),
                                               delta::zstdCodecWord(16, delta::kDifferencesZstd));
    expectSoundInAnyPieces(payload, oldContent, expected, {1, 3, 7, 8, 9, 4099, std::size_t{1} << 18});
}

TEST(DeltaRoundTrip, PredictedCopiesOfEveryShapeAddUpWhateverThePieces) {
    // Copies with predicted references: changed stretches of 1 to 20 bytes between zero runs
    // and fields, the runs' numbers around their byte bounds, over several fills of the
    // decoder's buffers (the numbers among the difference bytes, then apart in the control
    // stream); read in pieces of every size around a word and a field.
    const Bytes oldContent = delta_test::randomBytes(62, 600000);
    const auto oldSize = static_cast<std::uint32_t>(oldContent.size());
    delta::ReferenceMap map;  // the old file at the new file's start
    map.base = 0x400000;
    map.ranges = {{0, oldSize, 0}};
    ASSERT_TRUE(map.index());
    // Mostly short runs, so that the numbers fill the buffers several times.
    const std::size_t shortRuns[] = {0, 1, 2, 30, 31, 32, 33};
    const std::size_t longRuns[] = {4095, 4096, 20000};
    for (const unsigned feature : {delta::kPredictedReferences, delta::kPredictedReferencesRunsApart}) {
        SCOPED_TRACE(feature);
        Bytes control;
        delta_test::putVarint(control, map.base);
        delta_test::putVarint(control, 1);
        for (const std::uint64_t number : {std::uint64_t{0}, std::uint64_t{oldSize} - 1, std::uint64_t{0}})
            delta_test::putVarint(control, number);
        Bytes coded;
        Bytes expected;
        std::int64_t cursor = 0;
        std::size_t unit = 0;
        for (std::size_t copy = 0; expected.size() < 1000000; ++copy) {
            const std::size_t length = 1 + (copy * 37813) % 30011;
            const std::size_t source = (expected.size() * 3) % (oldSize - length);
            delta_test::putCopy(control, delta::kCopyPredicted, static_cast<std::uint32_t>(length),
                                static_cast<std::int64_t>(source) - cursor);
            cursor = static_cast<std::int64_t>(source + length);
            Bytes numbers;  // of this copy's runs
            const auto number = [&](std::uint64_t word) {
                coded.push_back(0);
                delta_test::putVarint(feature == delta::kPredictedReferences ? coded : numbers, word);
            };
            for (std::size_t at = 0; at < length; ++unit) {
                const std::size_t changed = unit % 3 == 0 ? 1 + unit % 20 : 0;  // numbers also follow numbers
                for (std::size_t n = 0; n < changed && at < length; ++n, ++at) {
                    const auto change = static_cast<unsigned char>(1 + (unit * 7 + n) % 255);
                    coded.push_back(change);
                    expected.push_back(static_cast<unsigned char>(oldContent[source + at] + change));
                }
                const std::size_t run = std::min(unit % 256 == 255 ? longRuns[unit / 256 % 3] : shortRuns[unit % 7], length - at);
                const auto kind = static_cast<unsigned>(unit % 3);  // a run alone, or a relative or absolute field after it
                if (kind != 0 && run + 4 <= length - at) {
                    number(std::uint64_t{run} << 2 | kind);
                    expected.insert(expected.end(), oldContent.begin() + static_cast<std::ptrdiff_t>(source + at),
                                    oldContent.begin() + static_cast<std::ptrdiff_t>(source + at + run));
                    at += run;
                    const auto newAt = static_cast<std::uint32_t>(expected.size());
                    const std::uint32_t field = map.predict(kind, le::u32(oldContent.data() + source + at),
                                                            static_cast<std::uint32_t>(source + at), newAt);
                    for (unsigned b = 0; b < 4; ++b) expected.push_back(static_cast<unsigned char>(field >> (8 * b)));
                    at += 4;
                } else if (run > 0) {
                    number(std::uint64_t{run - 1} << 2);
                    expected.insert(expected.end(), oldContent.begin() + static_cast<std::ptrdiff_t>(source + at),
                                    oldContent.begin() + static_cast<std::ptrdiff_t>(source + at + run));
                    at += run;
                }
            }
            control.insert(control.end(), numbers.begin(), numbers.end());
        }
        const auto newSize = static_cast<std::uint32_t>(expected.size());
        const Bytes payload = delta_test::assemble(control, coded, {}, Crc32(expected.data(), newSize),
                                                   delta::zstdCodecWord(16, delta::kDifferencesZstd, feature));
        expectSoundInAnyPieces(payload, oldContent, expected, {1, 3, 5, 8, 9, 4099, std::size_t{1} << 18});
    }
}

TEST(DeltaRoundTrip, ALargePayloadLeftPartlyOnDiskIsTheSameBytes) {
    // Literals past what is kept raw for the codec choice (new compressed data), copies and
    // copies with differences between them: the literal stream is spilled as it grows.
    const Bytes oldContent = delta_test::randomBytes(51, 4u << 20);
    Bytes newContent = delta_test::randomBytes(52, 80u << 20);
    for (std::size_t at = 0; at + (1u << 20) <= newContent.size(); at += 9u << 20) {
        std::copy(oldContent.begin(), oldContent.begin() + (1u << 20), newContent.begin() + static_cast<std::ptrdiff_t>(at));
        newContent[at + 5000] ^= 0x5A;
    }
    delta::EncodeOptions options;
    options.threads = 0;
    const Bytes whole = encodeWith(oldContent, newContent, options);
    std::unique_ptr<SpillFile> tail;
    options.tail = &tail;
    Bytes joined = encodeWith(oldContent, newContent, options);
    ASSERT_TRUE(tail);
    EXPECT_GT(tail->size(), delta::PayloadWriter::kSpillFrom);
    const std::size_t head = joined.size();
    joined.resize(head + tail->size());
    std::string error;
    ASSERT_TRUE(tail->read(0, joined.data() + head, tail->size(), error)) << error;
    EXPECT_TRUE(joined == whole);
    expectRoundTrip(oldContent, newContent, whole);
    // Given up past its limit: nothing is left, in memory or on disk.
    options.giveUpAbove = whole.size() - 1;
    EXPECT_TRUE(encodeWith(oldContent, newContent, options).empty());
    EXPECT_FALSE(tail);
}

TEST(DeltaRoundTrip, APayloadPastItsLimitIsGivenUp) {
    const Bytes oldContent = delta_test::randomBytes(41, 3u << 20);
    const Bytes newContent = delta_test::randomBytes(42, 6u << 20);
    delta::EncodeOptions options;
    // Random bytes do not compress and the two contents are unrelated, so 6 MiB of new content
    // cannot fit into 1 MiB.
    options.giveUpAbove = 1u << 20;
    // Starts with one byte, so that finding it empty afterwards proves that the encoder cleared
    // it.
    Bytes payload(1, 0);
    std::string error;
    // Giving up is not an error: the call returns true and the empty payload is the only sign of
    // it.
    EXPECT_TRUE(delta::encodePayload(oldContent.data(), oldContent.size(), newContent.data(), newContent.size(),
                                     payload, error, nullptr, options));
    EXPECT_TRUE(payload.empty());
}

TEST(DeltaRoundTrip, OneCallDoesBoundedWorkWhateverTheInstructions) {
    // 200,000 one-byte copies that jump between the ends of a 4 MiB old file, in 20 bytes.
    class CountingOldFile : public OldFile {
    public:
        explicit CountingOldFile(const Bytes& content) : content_(content) {}
        bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
            // Counts requests, whatever their size, as the measure of work that the loop below
            // limits for each call.
            ++reads;
            std::memcpy(out, content_.data() + offset, size);
            return true;
        }
        std::uint64_t size() const override { return content_.size(); }
        virtual ~CountingOldFile() = default;
        std::uint64_t reads = 0;

    private:
        const Bytes& content_;
    };
    const Bytes oldContent = delta_test::randomBytes(51, 4u << 20);
    constexpr std::uint32_t kCopies = 200000;
    Bytes control;
    Bytes expected;
    std::int64_t cursor = 0;
    for (std::uint32_t i = 0; i < kCopies; ++i) {
        // Even copies walk up from the start and odd ones down from the end: 0, 4194302, 2,
        // 4194300. Neighbouring copies thus lie nearly 4 MiB apart at first, too far for one small
        // read to serve both.
        const std::int64_t source = (i & 1) ? static_cast<std::int64_t>(oldContent.size()) - 1 - i : i;
        delta_test::putCopy(control, delta::kCopy, 1, source - cursor);
        cursor = source + 1;
        expected.push_back(oldContent[static_cast<std::size_t>(source)]);
    }
    const Bytes payload = delta_test::assemble(control, {}, {}, Crc32(expected.data(), kCopies),
                                               delta::zstdCodecWord(16, delta::kDifferencesZstd));
    ASSERT_EQ(delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()),
                           static_cast<std::uint32_t>(oldContent.size()), kCopies),
              nullptr);
    CountingOldFile old(oldContent);
    const auto source = deltaSource(payload, static_cast<std::uint32_t>(oldContent.size()), kCopies, &old);
    // Far larger than what one call may produce, so the limits checked below must come from the
    // source and not from the buffer.
    Bytes chunk(1 << 20);
    Bytes out;
    for (;;) {
        std::size_t produced = 0;
        // The count is taken before each call, so that the limit applies to a single call and not
        // to the whole run. This is why the loop is written out here instead of using produce().
        const std::uint64_t readsBefore = old.reads;
        const ContentSource::Status status = source->next(chunk.data(), chunk.size(), produced);
        EXPECT_LE(produced, 4096u);
        // If every copy took a read of its own, 64 reads a call would spread the 200000 copies
        // over at least 3125 calls.
        EXPECT_LE(old.reads - readsBefore, 64u);
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        if (status != ContentSource::Status::more) {
            EXPECT_EQ(status, ContentSource::Status::done);
            break;
        }
    }
    EXPECT_TRUE(out == expected);
}

TEST(DeltaRoundTrip, MovedReferencesOfARebuiltProgramArePredicted) {
    // 6 MiB: two segments and more, references aiming across them both ways.
    const auto program = delta_test::rebuiltProgram(11, 6 << 20);
    const Bytes& oldContent = program.first;
    const Bytes& newContent = program.second;
    delta::EncodeOptions options;
    options.threads = 4;
    // The zero runs' numbers among the difference bytes (a file of this size), then apart.
    Bytes predicted;
    for (const unsigned feature : {delta::kPredictedReferences, delta::kPredictedReferencesRunsApart}) {
        SCOPED_TRACE(feature);
        // A threshold of zero makes even a file of this size store its runs apart. The option is
        // not set back, so this feature has to come second in the list.
        if (feature == delta::kPredictedReferencesRunsApart) options.runsApartAbove = 0;
        const Bytes payload = encodeWith(oldContent, newContent, options);
        // An empty payload has no header to read in the next line.
        ASSERT_FALSE(payload.empty());
        // The shift binds tighter than the mask, so this takes bits 16 to 23, just below the codec
        // byte: a word of 0x02030010 would give 3.
        EXPECT_EQ(le::u32(payload.data() + delta::kDictionaryOffset) >> 16 & 0xFF, feature);
        expectRoundTrip(oldContent, newContent, payload);
        // Chunks of an odd size end inside fields.
        MemoryOldFile old(oldContent, oldContent.size());
        const auto source = deltaSource(payload, static_cast<std::uint32_t>(oldContent.size()),
                                        static_cast<std::uint32_t>(newContent.size()), &old);
        Bytes out;
        EXPECT_EQ(produce(*source, 4099, out), ContentSource::Status::done);
        EXPECT_TRUE(out == newContent);
        // Keeps the smaller of the two payloads for the size comparison at the end.
        if (predicted.empty() || payload.size() < predicted.size()) predicted = payload;
    }
    options.predictReferences = false;
    const Bytes plain = encodeWith(oldContent, newContent, options);
    EXPECT_EQ(le::u32(plain.data() + delta::kDictionaryOffset) >> 16 & 0xFF, delta::kNoFeatures);
    expectRoundTrip(oldContent, newContent, plain);
    // Prediction has to save more than 30 percent: against a plain payload of 100000 bytes, 70000
    // would still fail. Multiplying before dividing keeps the integer arithmetic from losing the
    // fraction.
    EXPECT_LT(predicted.size(), plain.size() * 7 / 10) << predicted.size() << " against " << plain.size();
}

TEST(DeltaRoundTrip, ContentWithoutReferencesHasNoReferenceMap) {
    // Predicting pays nothing here: the payload is the one written without it.
    for (const auto& pair : delta_test::changeKinds()) {
        // This pair is left out because the test demands equal payloads, which holds only where
        // prediction is of no use.
        if (pair.name == std::string("shifted executable")) continue;
        SCOPED_TRACE(pair.name);
        delta::EncodeOptions options;
        const Bytes predicted = encodeWith(pair.oldContent, pair.newContent, options);
        options.predictReferences = false;
        // The whole payloads are compared, header included, so even a feature mark without any
        // gain behind it would fail.
        EXPECT_TRUE(predicted == encodeWith(pair.oldContent, pair.newContent, options));
    }
}

TEST(DeltaRoundTrip, TheZstdWindowIsTheSmallestThatHoldsTheNewFile) {
    // Window log L from 10 to 23, the first with 2^L >= newSize: no wider than the file needs,
    // never past the format's 8 MiB.
    struct Case {
        std::size_t newSize;
        unsigned windowLog;
    };
    const Case cases[] = {{100, 10}, {1024, 10}, {1025, 11}, {5002, 13}, {65536, 16},
                          {65537, 17}, {300000, 19}, {(8u << 20) + 1, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newSize);
        const Bytes from = delta_test::textBytes(5, c.newSize);
        Bytes to = from;
        to[c.newSize / 2] ^= 0x5A;
        const Bytes payload = delta_test::encode(from, to);
        ASSERT_FALSE(payload.empty());
        // Codec 1 or, where another stream codec packs smaller, codec 2: byte 0 is L in both.
        const std::uint32_t word = le::u32(payload.data() + delta::kDictionaryOffset);
        EXPECT_TRUE((word >> 24) == delta::kCodecZstd || (word >> 24) == delta::kCodecPerStream) << (word >> 24);
        EXPECT_EQ(word & 0xFF, c.windowLog);
        expectRoundTrip(from, to, payload);
    }
}

// Each stream takes the codec that packs it smallest while the reader's decoding stays within
// its budget: a small file's streams may take LZMA2 or bzip2 (codec 2), a large new file's
// literals stay zstd, which alone decodes as fast as the file is written.
TEST(DeltaRoundTrip, StreamCodecsFollowTheDecodingBudget) {
    const Bytes text = delta_test::textBytes(11, 30000);
    Bytes edited = text;
    for (std::size_t i = 100; i < edited.size(); i += 997) edited[i] = static_cast<unsigned char>(edited[i] ^ 0x20);
    struct Case {
        const char* name;
        Bytes oldContent;
        Bytes newContent;
        unsigned codec;  // W >> 24
    };
    const Case cases[] = {
        {"a small text file edited", text, edited, delta::kCodecPerStream},
        {"a small new file", {}, text, delta::kCodecPerStream},
        {"a new file of 4 MiB", {}, delta_test::textBytes(12, 4u << 20), delta::kCodecZstd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes payload = encode(c.oldContent, c.newContent);
        ASSERT_GE(payload.size(), delta::kHeaderSize);
        EXPECT_EQ(le::u32(payload.data() + delta::kDictionaryOffset) >> 24, c.codec);
        expectSoundInAnyPieces(payload, c.oldContent, c.newContent, {4099, 1 << 16});
    }
}

// A long LZMA2 stream is packed in independent pieces, each from a dictionary reset, joined
// into one stream; read back whole, across the joins.
TEST(DeltaRoundTrip, AnLzma2StreamInPiecesDecodesAcrossTheJoins) {
    const Bytes literals = delta_test::textBytes(13, 300000);
    Bytes packed;
    ASSERT_TRUE(delta::packLzma2(literals, delta::kLiterals, 16, 3, packed, 65536));
    Bytes whole;
    ASSERT_TRUE(delta::packLzma2(literals, delta::kLiterals, 16, 1, whole));
    EXPECT_GT(packed.size(), whole.size());  // five dictionary resets cost something
    Bytes control;
    delta_test::putAdd(control, 300000);
    const unsigned codecs[] = {delta::kStreamZstd, delta::kStreamZstd, delta::kStreamLzma2};
    Bytes payload = delta_test::assemble(control, {}, literals, Crc32(literals.data(), 300000),
                                         delta::perStreamCodecWord(16, codecs, delta::kNoFeatures));
    // The assembled literal stream replaced by the one in pieces.
    const std::uint32_t literalPacked = le::u32(payload.data() + delta::kStreamsOffset + 16);
    payload.resize(payload.size() - literalPacked);
    payload.insert(payload.end(), packed.begin(), packed.end());
    le::put32(payload.data() + delta::kStreamsOffset + 16, static_cast<std::uint32_t>(packed.size()));
    expectSoundInAnyPieces(payload, {}, literals, {4099, 1 << 16});
}

TEST(DeltaRoundTrip, LabelledCopiesAddUpWhateverThePieces) {
    // Old: a relative field aiming at 5 (v = 1), an absolute one at 0x40000A, a relative one at
    // 12 (v = 0), then "JKLM". New: "xy", the first 12 old bytes with their fields, "pqrs",
    // "JKLM". The labels send 5 to 30 and 0x40000A to 0x400011; 12 has none, and the map's second
    // range (old 12 to new 18) moves it.
    const Bytes oldContent = {1, 0, 0, 0, 0x0A, 0, 0x40, 0, 0, 0, 0, 0, 'J', 'K', 'L', 'M'};
    const Bytes expected = {'x', 'y', 24, 0, 0, 0, 0x11, 0, 0x40, 0, 4, 0, 0, 0, 'p', 'q', 'r', 's', 'J', 'K', 'L', 'M'};
    for (const unsigned feature : {delta::kLabelledReferences, delta::kLabelledReferencesRunsApart}) {
        SCOPED_TRACE(feature);
        Bytes control;
        for (const std::uint64_t n : {std::uint64_t{0x400000}, std::uint64_t{2}, std::uint64_t{0}, std::uint64_t{11},
                                      std::uint64_t{4}, std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{8}})
            delta_test::putVarint(control, n);
        for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{50}, std::uint64_t{1},
                                      std::uint64_t{0x40000A}, std::uint64_t{14}})
            delta_test::putVarint(control, n);
        delta_test::putAdd(control, 2);
        delta_test::putCopy(control, delta::kCopyPredicted, 12, 0);
        const bool apart = feature == delta::kLabelledReferencesRunsApart;
        if (apart) control.insert(control.end(), {1, 2, 1});
        delta_test::putAdd(control, 4);
        delta_test::putCopy(control, delta::kCopy, 4, 0);
        const Bytes differences = apart ? Bytes{0, 0, 0} : Bytes{0, 1, 0, 2, 0, 1};
        const Bytes payload =
            delta_test::assemble(control, differences, {'x', 'y', 'p', 'q', 'r', 's'},
                                 Crc32(expected.data(), static_cast<std::uint32_t>(expected.size())),
                                 delta::zstdCodecWord(16, delta::kDifferencesZstd, feature));
        expectSoundInAnyPieces(payload, oldContent, expected, {1, 2, 3, 5, 7, 22});
    }
}

TEST(DeltaRoundTrip, TheMostLabelsTheFormatAllowsDecode) {
    // 524288 labels (4 MiB for the reader), none used: the payload is sound and gives the copy.
    const Bytes oldContent = delta_test::randomBytes(5, 64);
    Bytes control;
    for (const std::uint64_t n : {0, 0}) delta_test::putVarint(control, n);  // a map of no ranges
    delta_test::putVarint(control, delta::kMaxLabels - 1);
    for (std::uint32_t i = 0; i + 1 < delta::kMaxLabels; ++i) {
        delta_test::putVarint(control, 1);
        delta_test::putVarint(control, 0);
    }
    for (const std::uint64_t n : {1, 7, 0}) delta_test::putVarint(control, n);
    delta_test::putCopy(control, delta::kCopy, 64, 0);
    const Bytes payload = delta_test::assemble(control, {}, {}, Crc32(oldContent.data(), 64),
                                               delta::zstdCodecWord(16, delta::kDifferencesZstd, delta::kLabelledReferences));
    expectSoundInAnyPieces(payload, oldContent, oldContent, {64});
}

TEST(DeltaRoundTrip, ReferencesOfRebuiltImagesAreLabelled) {
    using delta_test::ImageFormat;
    using delta_test::Rebuild;
    const std::pair<ImageFormat, const char*> formats[] = {
        {ImageFormat::pe32, "PE32"}, {ImageFormat::pe32plus, "PE32+"}, {ImageFormat::elf64, "ELF x86-64"}};
    const std::pair<Rebuild, const char*> rebuilds[] = {{Rebuild::movedTargets, "moved targets"},
                                                        {Rebuild::newTargets, "new targets"},
                                                        {Rebuild::removedTargets, "removed targets"},
                                                        {Rebuild::fieldAtSectionEnd, "a field at the section's end"}};
    for (const auto& format : formats)
        for (const auto& rebuild : rebuilds) {
            SCOPED_TRACE(std::string(format.second) + ", " + rebuild.second);
            const auto pair = delta_test::rebuiltImage(format.first, rebuild.first, 3, 400000);
            delta::EncodeOptions options;
            options.threads = 2;
            const Bytes labelled = encodeWith(pair.first, pair.second, options);
            ASSERT_FALSE(labelled.empty());
            // Labels are kept only where they make the payload smaller; a reordering with new
            // or moved targets always needs them.
            const unsigned feature = le::u32(labelled.data() + delta::kDictionaryOffset) >> 16 & 0xFF;
            if (rebuild.first == Rebuild::movedTargets || rebuild.first == Rebuild::newTargets) {
                EXPECT_TRUE(delta::hasLabels(feature)) << feature;
            }
            expectRoundTrip(pair.first, pair.second, labelled);
            // Pieces of an odd size end inside fields.
            MemoryOldFile old(pair.first, pair.first.size());
            const auto source = deltaSource(labelled, static_cast<std::uint32_t>(pair.first.size()),
                                            static_cast<std::uint32_t>(pair.second.size()), &old);
            Bytes out;
            EXPECT_EQ(produce(*source, 4099, out), ContentSource::Status::done);
            EXPECT_TRUE(out == pair.second);
            options.labelReferences = false;
            options.scanLabels = false;
            const Bytes unlabelled = encodeWith(pair.first, pair.second, options);
            if (delta::hasLabels(feature)) {
                EXPECT_LT(labelled.size(), unlabelled.size()) << labelled.size() << " against " << unlabelled.size();
            } else {
                EXPECT_TRUE(labelled == unlabelled);
            }
        }
}

TEST(DeltaRoundTrip, FilesWhoseHeadersDoNotHoldTogetherGetNoLabels) {
    using delta_test::ImageFormat;
    struct Breakage {
        const char* name;
        ImageFormat format;
        std::size_t at;
        std::vector<unsigned char> bytes;
    };
    const std::size_t pe = 0x80;
    const Breakage breakages[] = {
        {"PE header offset past the file", ImageFormat::pe32, 60, {0xF0, 0xFF, 0xFF, 0x7F}},
        {"no PE signature", ImageFormat::pe32, pe, {'P', 'F'}},
        {"an ARM machine", ImageFormat::pe32, pe + 4, {0xC4, 0x01}},
        {"an optional header too short for its fields", ImageFormat::pe32, pe + 20, {16, 0}},
        {"an x64 machine with a PE32 optional header", ImageFormat::pe32, pe + 4, {0x64, 0x86}},
        {"a big-endian ELF", ImageFormat::elf64, 5, {2}},
        {"an ELF of another machine", ImageFormat::elf64, 18, {183, 0}},
        {"an ELF of 64 bits with the 32-bit machine", ImageFormat::elf64, 18, {3, 0}},
    };
    for (const Breakage& b : breakages) {
        SCOPED_TRACE(b.name);
        auto pair = delta_test::rebuiltImage(b.format, delta_test::Rebuild::movedTargets, 4, 300000);
        for (Bytes* image : {&pair.first, &pair.second}) std::copy(b.bytes.begin(), b.bytes.end(), image->begin() + b.at);
        const Bytes payload = encodeWith(pair.first, pair.second, delta::EncodeOptions());
        ASSERT_FALSE(payload.empty());
        EXPECT_LT(le::u32(payload.data() + delta::kDictionaryOffset) >> 16 & 0xFF, delta::kLabelledReferences);
        expectRoundTrip(pair.first, pair.second, payload);
    }
}

TEST(DeltaRoundTrip, ScannedCopiesFindTheirFieldsInTheOldBytes) {
    // A copy of 20 old bytes to new offset 2: a call with a label, an address through a ModRM
    // byte (mod 0, r/m 5) with one, a jump without one, a conditional jump whose field would
    // pass the copy's end; and a changed byte, added after the scan.
    const Bytes oldContent = {0xE8, 0x10, 0, 0, 0, 0x90, 0x8B, 0x0D, 0x00, 0x10, 0x40, 0x00,
                              0xE9, 0, 0, 0, 0, 0x0F, 0x84, 0xAA};
    struct Mode {
        unsigned mode;
        std::vector<std::uint64_t> tables;
        Bytes modrmField;  // the new bytes of the ModRM byte's field
    };
    const Mode modes[] = {
        // x86: 0x15 (the call's target: 1 + 4 + 0x10) to 0x40; the address 0x401000 to 0x402000.
        {delta::kScanX86, {1, 0x15, 0x56, 1, 0x401000, 0x2000}, {0x00, 0x20, 0x40, 0x00}},
        // x64: the ModRM byte's field is RIP-relative, its target 8 + 4 + 0x401000, labelled 0x50000.
        // (Its shift less the call's: 0x50000 - 0x40100C - 0x2B = -3870775, zigzag 7741549.)
        {delta::kScanX64, {2, 0x15, 0x56, 0x40100C - 0x15, 7741549, 0}, {0xF2, 0xFF, 0x04, 0x00}},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.mode);
        Bytes control;
        delta_test::putVarint(control, m.mode);
        for (const std::uint64_t n : m.tables) delta_test::putVarint(control, n);
        delta_test::putAdd(control, 2);
        delta_test::putCopy(control, delta::kCopyPredicted, 20, 0);
        Bytes expected = {'x', 'y', 0xE8, 0x39, 0, 0, 0, 0x91, 0x8B, 0x0D};
        expected.insert(expected.end(), m.modrmField.begin(), m.modrmField.end());
        expected.insert(expected.end(), {0xE9, 0, 0, 0, 0, 0x0F, 0x84, 0xAA});
        const Bytes payload = delta_test::assemble(control, {0, 4, 1, 0, 13}, {'x', 'y'},
                                                   Crc32(expected.data(), static_cast<std::uint32_t>(expected.size())),
                                                   delta::zstdCodecWord(16, delta::kDifferencesZstd, delta::kScannedReferences));
        expectSoundInAnyPieces(payload, oldContent, expected, {1, 2, 3, 4, 5, 6, 22});
    }
}

TEST(DeltaRoundTrip, ScannedAddressesAreTakenWhereverTheyLie) {
    // Feature 6 over the addresses 0x400000 to 0x40FFFF: a copy of 22 old bytes to new offset 2
    // with addresses at offsets 0 and 5 (no opcode before either), the range's first value past
    // it and the one before it (labelled, yet out of the range), and an address whose first byte
    // is a call's opcode (the address is taken, not the call's field); the last byte changed.
    const Bytes oldContent = {0x00, 0x10, 0x40, 0x00, 0x90, 0xFF, 0xFF, 0x40, 0x00, 0x00, 0x00,
                              0x41, 0x00, 0xFF, 0xFF, 0x3F, 0x00, 0xE8, 0x10, 0x40, 0x00, 0x90};
    const Bytes expected = {'x',  'y',  0x00, 0x20, 0x40, 0x00, 0x90, 0x10, 0x00, 0x40, 0x00, 0x00,
                            0x00, 0x41, 0x00, 0xFF, 0xFF, 0x3F, 0x00, 0xE8, 0x20, 0x40, 0x00, 0x91};
    for (const unsigned mode : {delta::kScanX86, delta::kScanX64}) {
        SCOPED_TRACE(mode);
        delta::LabelTable labels;
        labels.byKind[1] = {{0x3FFFFF, 0x500000}, {0x401000, 0x402000}, {0x4010E8, 0x4020E8},
                            {0x40FFFF, 0x400010}, {0x410000, 0x420000}};
        // A call target that the call's field would take if the address were not taken first.
        labels.byKind[0] = {{delta::labelKey(delta::kRelative32, 0x90004010, 18), 0x100}};
        Bytes control;
        delta_test::putVarint(control, mode);
        delta_test::putVarint(control, 0x400000);
        delta_test::putVarint(control, 0x10000);
        putTables(control, labels);
        delta_test::putAdd(control, 2);
        delta_test::putCopy(control, delta::kCopyPredicted, 22, 0);
        const Bytes payload = delta_test::assemble(control, {0, 20, 1}, {'x', 'y'},
                                                   Crc32(expected.data(), static_cast<std::uint32_t>(expected.size())),
                                                   delta::zstdCodecWord(16, delta::kDifferencesZstd, delta::kScannedAddresses));
        expectSoundInAnyPieces(payload, oldContent, expected, {1, 2, 3, 4, 5, 6, 7, 24});
        Bytes scanned(oldContent.size());
        delta::scanCopy(oldContent.data(), 22, 0, 2, labels, mode, scanned.data(), delta::ScanRange{0x400000, 0x10000});
        scanned.back() = static_cast<unsigned char>(scanned.back() + 1);
        EXPECT_TRUE(std::equal(scanned.begin(), scanned.end(), expected.begin() + 2));
    }
}

TEST(DeltaRoundTrip, ScannedCopiesGiveTheWholeCopysScanWhateverThePieces) {
    // Old bytes dense in opcodes that the scan looks at, labels for a third of the targets,
    // copies of every length with differences: read in pieces of every size, the bytes are
    // those of the scan over each whole copy.
    const Bytes ops = {0xE8, 0xE9, 0x0F, 0x84, 0x05, 0x0D, 0x15, 0x90};
    Bytes oldContent = delta_test::randomBytes(71, 300000);
    for (std::size_t i = 0; i < oldContent.size(); i += 3) oldContent[i] = ops[oldContent[i] % ops.size()];
    // Without a range of addresses (feature 5), then with one that holds some 3 values in 8 (6).
    struct Scan {
        unsigned mode;
        delta::ScanRange range;
    };
    const Scan scans[] = {{delta::kScanX86, {}},
                          {delta::kScanX64, {}},
                          {delta::kScanX86, {0x10000000, 0x60000000}},
                          {delta::kScanX64, {0xA0000000, 0x60000000}}};
    for (const Scan& scan : scans) {
        const unsigned mode = scan.mode;
        SCOPED_TRACE(mode);
        SCOPED_TRACE(scan.range.size);
        delta::LabelTable labels;
        for (std::uint32_t i = 0; i + 5 <= oldContent.size(); i += 7) {
            const std::uint32_t value = le::u32(oldContent.data() + i + 1);
            labels.byKind[0].push_back({delta::labelKey(delta::kRelative32, value, i + 1), value * 3});
            labels.byKind[1].push_back({value, value ^ 0x5A5A});
        }
        Bytes control;
        delta_test::putVarint(control, mode);
        if (scan.range.size != 0) {
            delta_test::putVarint(control, scan.range.low);
            delta_test::putVarint(control, scan.range.size);
        }
        putTables(control, labels);
        Bytes coded;
        Bytes expected;
        std::int64_t cursor = 0;
        for (std::size_t copy = 0; expected.size() < 600000; ++copy) {
            const std::size_t length = 1 + (copy * 7919) % 20011;
            const std::size_t source = (copy * 104729) % (oldContent.size() - length);
            delta_test::putCopy(control, delta::kCopyPredicted, static_cast<std::uint32_t>(length),
                                static_cast<std::int64_t>(source) - cursor);
            cursor = static_cast<std::int64_t>(source + length);
            Bytes scanned(length);
            delta::scanCopy(oldContent.data() + source, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(source),
                            static_cast<std::uint32_t>(expected.size()), labels, mode, scanned.data(), scan.range);
            // A changed byte every 61, the rest zero runs.
            for (std::size_t at = 0; at < length;) {
                if ((at + copy) % 61 == 0) {
                    coded.push_back(7);
                    scanned[at] = static_cast<unsigned char>(scanned[at] + 7);
                    ++at;
                    continue;
                }
                std::size_t run = 1;
                while (at + run < length && (at + run + copy) % 61 != 0) ++run;
                coded.push_back(0);
                delta_test::putVarint(coded, run - 1);
                at += run;
            }
            expected.insert(expected.end(), scanned.begin(), scanned.end());
        }
        const auto newSize = static_cast<std::uint32_t>(expected.size());
        const unsigned feature = scan.range.size != 0 ? delta::kScannedAddresses : delta::kScannedReferences;
        const Bytes payload = delta_test::assemble(control, coded, {}, Crc32(expected.data(), newSize),
                                                   delta::zstdCodecWord(20, delta::kDifferencesZstd, feature));
        expectSoundInAnyPieces(payload, oldContent, expected, {1, 3, 4, 5, 9, 4099});
    }
}

TEST(DeltaRoundTrip, ScannedReferencesOfRebuiltImagesRoundTrip) {
    // The ways the trials choose on real executables, written here whatever the trials would say
    // on these generated ones: scanned copies (with the image's addresses where it has them) over
    // the matching through the labels' numbers, whose copies may differ where the numbers matched.
    using delta_test::ImageFormat;
    for (const ImageFormat format : {ImageFormat::pe32, ImageFormat::pe32plus, ImageFormat::elf64}) {
        SCOPED_TRACE(static_cast<int>(format));
        const auto pair = delta_test::rebuiltImage(format, delta_test::Rebuild::movedTargets, 9, 400000);
        delta::EncodeOptions options;
        options.compareWays = false;
        const Bytes payload = encodeWith(pair.first, pair.second, options);
        ASSERT_FALSE(payload.empty());
        // PE images have a range of addresses (feature 6), the ELF library at 0 none.
        EXPECT_EQ(le::u32(payload.data() + delta::kDictionaryOffset) >> 16 & 0xFF,
                  format == ImageFormat::elf64 ? delta::kScannedReferences : delta::kScannedAddresses);
        expectRoundTrip(pair.first, pair.second, payload);
        MemoryOldFile old(pair.first, pair.first.size());
        const auto source = deltaSource(payload, static_cast<std::uint32_t>(pair.first.size()),
                                        static_cast<std::uint32_t>(pair.second.size()), &old);
        Bytes out;
        EXPECT_EQ(produce(*source, 4099, out), ContentSource::Status::done);
        EXPECT_TRUE(out == pair.second);
    }
}
