// Broken delta payloads: each is refused by delta::check, by the validator with the entry,
// and by the content source without producing more than newSize bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "check/package_validation.h"
#include "decode/delta_decoder.h"
#include "decode/reference_map.h"
#include "format/delta_format.h"
#include "format/label_format.h"
#include "decode/delta_source.h"
#include "delta_test_data.h"
#include "format/le_bytes.h"
#include "format/package.h"
#include "format/package_writer.h"

using namespace delta_test;

namespace {

// A sound payload for old "ABCDEFGHIJ" → new "CDEFxyGHIJ!" made with every instruction.
const Bytes kOld = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
// The lengths in soundControl added up: 4 + 2 + 4 + 1.
constexpr std::uint32_t kNewSize = 11;

// putCopy's last argument is a distance from the end of the previous copy, not an old offset. The
// first copy starts at 0 + 2 and ends at 6, so a distance of 0 makes the second start at 6.
Bytes soundControl() {
    Bytes control;
    putCopy(control, delta::kCopy, 4, 2);  // CDEF from 2
    putAdd(control, 2);  // xy
    putCopy(control, delta::kCopyWithDifferences, 4, 0);  // GHIJ from 6, no difference
    putAdd(control, 1);  // !
    return control;
}
const Bytes kDifferences = {0, 3};  // four zeros: a run of 3 + 1
// One stream for both adds, taken in order: the first takes "xy", the second "!".
const Bytes kLiterals = {'x', 'y', '!'};

// Predicted references. Old: a relative field aiming at old offset 12, an absolute one at 10,
// then 8 more bytes; new: "xy", the first 8 old bytes (fields predicted), "pqrs", the last 8,
// so the target at 12 moves to 18 and the one at 10 to 16.
const Bytes kPredictedOld = {8, 0, 0, 0, 10, 0, 0x40, 0, 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N'};
// 2 literals, 8 predicted bytes, 4 literals and 8 copied bytes.
constexpr std::uint32_t kPredictedNewSize = 22;
const std::uint32_t kPredicting = delta::zstdCodecWord(16, delta::kDifferencesZstd, delta::kPredictedReferences);

// One range as the control stream spells it: the gap after the previous range's end, the length
// less one (so no range can be empty), and the change of shift from the previous range, zigzag
// coded.
struct MapRange {
    std::uint64_t gap, lengthLessOne, zigzagShift;
};
// `count` is written as given, not taken from ranges.size(), so that a case can announce more
// ranges than follow.
void putMap(Bytes& control, std::uint64_t base, std::uint64_t count, const std::vector<MapRange>& ranges) {
    putVarint(control, base);
    putVarint(control, count);
    for (const MapRange& r : ranges) {
        putVarint(control, r.gap);
        putVarint(control, r.lengthLessOne);
        putVarint(control, r.zigzagShift);
    }
}
// Old [0, 8) to new 2 (shift 2, zigzag 4), old [8, 16) to new 14 (shift 6, 4 more: zigzag 8).
// With `runs`, the zero runs' numbers follow the copy with predicted references (feature 2).
Bytes predictedControl(const Bytes& runs = {}) {
    // The map comes first, ahead of the instructions, because the predicted copy depends on it.
    Bytes control;
    putMap(control, 0x400000, 2, {{0, 7, 4}, {0, 7, 8}});
    putAdd(control, 2);
    putCopy(control, delta::kCopyPredicted, 8, 0);
    // The numbers belong directly behind the copy that uses them; the next instruction is read
    // after them. With feature 1 `runs` stays empty.
    control.insert(control.end(), runs.begin(), runs.end());
    putAdd(control, 4);
    putCopy(control, delta::kCopy, 8, 0);
    return control;
}
// A relative field after no zeros (0, 0 << 2 | 1), then an absolute one (0, 0 << 2 | 2).
const Bytes kPredictedDifferences = {0, 1, 0, 2};
// The numbers of kPredictedDifferences without their zero bytes. The difference stream that goes
// with them is therefore just {0, 0}, one zero for each run.
const Bytes kPredictedRuns = {1, 2};
const std::uint32_t kPredictingRunsApart =
    delta::zstdCodecWord(16, delta::kDifferencesZstd, delta::kPredictedReferencesRunsApart);
// "xy" for the first add, "pqrs" for the second.
const Bytes kPredictedLiterals = {'x', 'y', 'p', 'q', 'r', 's'};

// The sizes are kept beside the payload because they come from the package entry: the same bytes
// can be sound with one pair of sizes and broken with another.
struct Case {
    const char* name;
    Bytes payload;
    std::uint32_t oldSize;
    std::uint32_t newSize;
};

// Works on a copy, so the sound payload can be used again. Offsets used below: 4 the codec word,
// then packed and raw sizes of the control (8, 12), difference (16, 20) and literal (24, 28)
// streams. `at` is not checked against the payload's size.
Bytes withField(Bytes payload, std::size_t at, std::uint32_t value) {
    le::put32(payload.data() + at, value);
    return payload;
}

// The payload with a 1-byte dictionary ID written into its literal stream's zstd frame header
// (after the frame header descriptor and, unless single-segment, the window descriptor).
Bytes withDictionaryId(Bytes payload, unsigned char id) {
    const std::uint32_t packed = le::u32(payload.data() + 24);
    const std::size_t frame = payload.size() - packed;
    unsigned char& descriptor = payload[frame + 4];
    EXPECT_EQ(descriptor & 3u, 0u);  // no dictionary ID field yet
    descriptor |= 1u;
    const std::size_t at = frame + 5 + ((descriptor >> 5 & 1u) ? 0 : 1);
    payload.insert(payload.begin() + static_cast<std::ptrdiff_t>(at), id);
    le::put32(payload.data() + 24, packed + 1);
    return payload;
}

// The codec words every stream-level case runs with: the LZMA2 and bzip2 payloads written
// before zstd, zstd throughout, zstd with bzip2 differences, and a codec of its own per
// stream (each codec in each stream once, and LZMA2 throughout).
const unsigned kLzma2Throughout[] = {delta::kStreamLzma2, delta::kStreamLzma2, delta::kStreamLzma2};
const unsigned kBzip2Lzma2Zstd[] = {delta::kStreamBzip2, delta::kStreamLzma2, delta::kStreamZstd};
const unsigned kZstdBzip2Lzma2[] = {delta::kStreamZstd, delta::kStreamBzip2, delta::kStreamLzma2};
const unsigned kLzma2ZstdBzip2[] = {delta::kStreamLzma2, delta::kStreamZstd, delta::kStreamBzip2};
const std::uint32_t kCodecWords[] = {1u << 16,
                                     delta::zstdCodecWord(16, delta::kDifferencesZstd),
                                     delta::zstdCodecWord(16, delta::kDifferencesBzip2),
                                     delta::perStreamCodecWord(16, kLzma2Throughout, delta::kNoFeatures),
                                     delta::perStreamCodecWord(16, kBzip2Lzma2Zstd, delta::kNoFeatures),
                                     delta::perStreamCodecWord(16, kZstdBzip2Lzma2, delta::kNoFeatures),
                                     delta::perStreamCodecWord(16, kLzma2ZstdBzip2, delta::kNoFeatures)};

std::vector<Case> brokenPayloads(std::uint32_t codecWord) {
    const auto assemble = [codecWord](const Bytes& control, const Bytes& differences, const Bytes& literals,
                                      std::uint32_t crc) {
        return delta_test::assemble(control, differences, literals, crc, codecWord);
    };
    const Bytes sound = assemble(soundControl(), kDifferences, kLiterals, 0);
    const std::uint32_t controlPacked = le::u32(sound.data() + 8);
    std::vector<Case> cases;
    const auto add = [&](const char* name, Bytes payload, std::uint32_t oldSize = 10, std::uint32_t newSize = kNewSize) {
        cases.push_back(Case{name, std::move(payload), oldSize, newSize});
    };
    add("shorter than the header", Bytes(sound.begin(), sound.begin() + 31));
    if (codecWord >> 24 == delta::kCodecLzma2Bzip2) {
        add("dictionary below 4 KiB", withField(sound, 4, 4095));
        add("dictionary above 8 MiB", withField(sound, 4, (8u << 20) + 1));
    } else {
        add("zstd window below 1 KiB", withField(sound, 4, delta::zstdCodecWord(9, 0)));
        add("zstd window above 8 MiB", withField(sound, 4, delta::zstdCodecWord(24, 0)));
        add("unknown difference codec", withField(sound, 4, delta::zstdCodecWord(16, 2)));
        add("unknown payload feature", withField(sound, 4, codecWord | (delta::kMaxFeature + 1) << 16));
        const std::uint32_t predicting = codecWord | delta::kPredictedReferences << 16;
        const auto predicted = [&](const Bytes& control, const Bytes& differences) {
            return delta_test::assemble(control, differences, kPredictedLiterals, 0, predicting);
        };
        {
            Bytes c = predictedControl();
            c.erase(c.begin(), c.begin() + 10);  // the map
            add("a copy with predicted references without the feature", assemble(c, kPredictedDifferences, kPredictedLiterals, 0),
                16, kPredictedNewSize);
        }
        const auto withMap = [&](std::uint64_t base, std::uint64_t count, const std::vector<MapRange>& ranges) {
            Bytes c;
            putMap(c, base, count, ranges);
            const Bytes rest = predictedControl();
            c.insert(c.end(), rest.begin() + 10, rest.end());
            return predicted(c, kPredictedDifferences);
        };
        add("a reference map base past 4 GiB", withMap(1ull << 32, 2, {{0, 7, 4}, {0, 7, 8}}), 16, kPredictedNewSize);
        add("a reference map of more than 65536 ranges", withMap(0, 65537, {}), 16, kPredictedNewSize);
        {
            Bytes c;
            putMap(c, 0, 1, {});
            add("a reference map cut short", predicted(c, kPredictedDifferences), 16, kPredictedNewSize);
        }
        add("a reference map range outside the old file", withMap(0, 2, {{0, 7, 4}, {1, 7, 8}}), 16, kPredictedNewSize);
        add("a reference map range past the new file", withMap(0, 2, {{0, 7, 4}, {0, 7, 10}}), 16, kPredictedNewSize);
        add("a reference map range before the new file", withMap(0, 1, {{0, 7, 1}}), 16, kPredictedNewSize);
        add("a predicted reference of unknown kind", predicted(predictedControl(), {0, 3, 0, 2}), 16, kPredictedNewSize);
        add("a predicted reference past its copy", predicted(predictedControl(), {0, 1, 0, 1 << 2 | 2}), 16, kPredictedNewSize);
        add("a predicted reference's run without its length", predicted(predictedControl(), {0, 1, 0}), 16, kPredictedNewSize);
        const auto runsApart = [&](const Bytes& control, const Bytes& differences) {
            return delta_test::assemble(control, differences, kPredictedLiterals, 0,
                                        codecWord | delta::kPredictedReferencesRunsApart << 16);
        };
        {
            // The copy with predicted references is the last instruction; its second run's
            // number is missing.
            Bytes c;
            putMap(c, 0x400000, 1, {{0, 7, 4}});
            putAdd(c, 2);
            putCopy(c, delta::kCopyPredicted, 8, 0);
            c.push_back(1);
            add("a zero run's number past the control stream",
                delta_test::assemble(c, {0, 0}, {'x', 'y'}, 0, codecWord | delta::kPredictedReferencesRunsApart << 16), 16, 10);
        }
        add("zero runs' numbers in the control stream that no copy reads", runsApart(predictedControl({1, 2, 1}), {0, 0}), 16,
            kPredictedNewSize);
        add("codec word naming no codec", withField(sound, 4, (codecWord & 0xFFFFFFu) | 3u << 24));
        const unsigned literalCodec =
            codecWord >> 24 == delta::kCodecPerStream ? delta::streamCodecOf(codecWord, delta::kLiterals) : delta::kStreamZstd;
        if (codecWord >> 24 == delta::kCodecPerStream) {
            add("codec 2 window below 1 KiB", withField(sound, 4, (codecWord & ~0xFFu) | 9u));
            add("codec 2 window above 8 MiB", withField(sound, 4, (codecWord & ~0xFFu) | 24u));
            for (unsigned stream = 0; stream < delta::kStreamCount; ++stream)
                add("a stream of codec 3", withField(sound, 4, codecWord | 3u << (8 + 2 * stream)));
            // Bit 6 allows self-copies (self_copy_test.cpp); bit 7 means nothing.
            add("stream codec bits beyond the three streams", withField(sound, 4, codecWord | 1u << 15));
        }
        if (literalCodec == delta::kStreamZstd) {
            Bytes c;
            putAdd(c, 70000);
            const Bytes literals = textBytes(8, 70000);
            // Compressed with a 64 KiB window, read with a codec word that allows 1 KiB.
            add("a zstd frame wider than the codec word allows",
                withField(assemble(c, {}, literals, 0), 4, (codecWord & ~0xFFu) | 10u), 10, 70000);
        }
        // Labelled references: the map of predictedControl, then label tables as given.
        const auto withLabels = [&](const Bytes& tables, unsigned feature) {
            Bytes c;
            putMap(c, 0x400000, 2, {{0, 7, 4}, {0, 7, 8}});
            c.insert(c.end(), tables.begin(), tables.end());
            const Bytes rest = predictedControl();
            c.insert(c.end(), rest.begin() + 10, rest.end());
            return delta_test::assemble(c, feature == delta::kLabelledReferences ? kPredictedDifferences : Bytes{0, 0},
                                        kPredictedLiterals, 0, codecWord | feature << 16);
        };
        for (const unsigned feature : {delta::kLabelledReferences, delta::kLabelledReferencesRunsApart}) {
            const auto tables = [](std::initializer_list<std::uint64_t> numbers) {
                Bytes t;
                for (const std::uint64_t n : numbers) putVarint(t, n);
                return t;
            };
            add("label tables cut short", withLabels(tables({1}), feature), 16, kPredictedNewSize);
            add("a relative table of more than 524288 labels", withLabels(tables({delta::kMaxLabels + 1}), feature), 16,
                kPredictedNewSize);
            add("two tables of more than 524288 labels together",
                withLabels(tables({1, 5, 0, delta::kMaxLabels}), feature), 16, kPredictedNewSize);
            add("a label not above the one before it", withLabels(tables({2, 5, 0, 0, 0, 0}), feature), 16,
                kPredictedNewSize);
            add("a label's old target past 4 GiB", withLabels(tables({0, 1, 1ull << 32, 0}), feature), 16,
                kPredictedNewSize);
            add("a label's new target below 0", withLabels(tables({1, 5, 11, 0}), feature), 16, kPredictedNewSize);
            add("a label's new target past 4 GiB", withLabels(tables({1, 0xFFFFFFFFu, 2, 0}), feature), 16,
                kPredictedNewSize);
            add("a label table number of 6 bytes",
                withLabels(Bytes{1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0, 0}, feature), 16, kPredictedNewSize);
        }
        // Scanned references: the scan's mode and the tables, then copies; sound with {1, 0, 0}.
        const auto scanned = [&](std::initializer_list<std::uint64_t> head) {
            Bytes c;
            for (const std::uint64_t n : head) putVarint(c, n);
            putAdd(c, 2);
            putCopy(c, delta::kCopyPredicted, 8, 0);
            putAdd(c, 4);
            putCopy(c, delta::kCopy, 8, 0);
            return delta_test::assemble(c, {0, 7}, kPredictedLiterals, 0, codecWord | delta::kScannedReferences << 16);
        };
        add("no scan mode", scanned({}), 16, kPredictedNewSize);
        add("scan mode 0", scanned({0, 0, 0}), 16, kPredictedNewSize);
        add("an unknown scan mode", scanned({3, 0, 0}), 16, kPredictedNewSize);
        add("scanned references' label tables cut short", scanned({1, 1}), 16, kPredictedNewSize);
        add("scanned references with more than 524288 labels", scanned({2, delta::kMaxLabels + 1}), 16, kPredictedNewSize);
        add("scanned references' label not above the one before it", scanned({1, 2, 9, 0, 0, 0, 0}), 16,
            kPredictedNewSize);
        // Feature 6: the range of addresses after the mode; sound with {1, 0xFFFFFF00, 0x100, 0, 0}.
        const auto addressed = [&](std::initializer_list<std::uint64_t> head) {
            Bytes p = scanned(head);
            le::put32(p.data() + delta::kDictionaryOffset, codecWord | delta::kScannedAddresses << 16);
            return p;
        };
        add("no scan range", addressed({1}), 16, kPredictedNewSize);
        add("a scan range without its size", addressed({1, 0x400000}), 16, kPredictedNewSize);
        add("an empty scan range", addressed({1, 0x400000, 0, 0, 0}), 16, kPredictedNewSize);
        add("a scan range past 2^32", addressed({1, 0xFFFFFF00u, 0x101, 0, 0}), 16, kPredictedNewSize);
        add("a scan range starting past 2^32", addressed({1, 0x100000000u, 1, 0, 0}), 16, kPredictedNewSize);
        add("a scan range's label tables cut short", addressed({1, 0x400000, 0x1000, 1}), 16, kPredictedNewSize);
        add("a scanned copy's differences short of its length", [&] {
            Bytes c;
            for (const std::uint64_t n : {1, 0, 0}) putVarint(c, n);
            putCopy(c, delta::kCopyPredicted, 8, 0);
            return delta_test::assemble(c, {0, 6}, {}, 0, codecWord | delta::kScannedReferences << 16);
        }(), 16, 8);
        Bytes two;
        putAdd(two, 2);
        const Bytes a = delta_test::assemble(two, {}, {'a'}, 0, codecWord);
        const Bytes b = delta_test::assemble(two, {}, {'b'}, 0, codecWord);
        Bytes p = assemble(two, {}, {'a', 'b'}, 0);
        // The literal stream as two frames, "a" then "b".
        const std::uint32_t first = le::u32(a.data() + 24);
        const std::uint32_t second = le::u32(b.data() + 24);
        p.resize(p.size() - le::u32(p.data() + 24));
        p.insert(p.end(), a.end() - first, a.end());
        p.insert(p.end(), b.end() - second, b.end());
        le::put32(p.data() + 24, first + second);
        add("a stream of two zstd frames", p, 10, 2);
        // A skippable frame (magic 0x184D2A50, 4 bytes of size, no content) before the frame.
        Bytes q = assemble(two, {}, {'a', 'b'}, 0);
        const std::uint32_t literalPacked = le::u32(q.data() + 24);
        const Bytes skippable = {0x50, 0x2A, 0x4D, 0x18, 0, 0, 0, 0};
        q.insert(q.end() - literalPacked, skippable.begin(), skippable.end());
        le::put32(q.data() + 24, literalPacked + 8);
        add("a skippable frame in a stream", q, 10, 2);
        if (literalCodec == delta::kStreamZstd)  // the ID goes into the literal stream's frame
            add("a zstd frame naming a dictionary", withDictionaryId(assemble(two, {}, {'a', 'b'}, 0), 42), 10, 2);
    }
    add("packed sizes exceed the payload", withField(sound, 8, controlPacked + 1));
    add("packed sizes fall short of the payload", [&] { Bytes p = sound; p.push_back(0); return p; }());
    add("raw bytes without packed bytes", withField(withField(sound, 16, 0), 20, 4));
    add("literal bytes more than the new file", sound, 10, 2);
    add("difference stream longer than twice the new file", withField(sound, 20, 2 * kNewSize + 1));
    add("the new file is longer than the instructions", sound, 10, kNewSize + 1);
    add("the new file is shorter than the instructions", sound, 10, kNewSize - 1);
    add("a copy reaches past the old file", sound, 9);
    add("control raw size larger than its stream", withField(sound, 12, le::u32(sound.data() + 12) + 1));
    add("control raw size smaller than its stream", withField(sound, 12, le::u32(sound.data() + 12) - 1));
    add("literal raw size smaller than its stream", withField(sound, 28, 2));
    add("damaged instruction stream", [&] { Bytes p = sound; p[delta::kHeaderSize + 3] ^= 0x55; return p; }());
    add("damaged difference stream", [&] { Bytes p = sound; p[delta::kHeaderSize + controlPacked + 12] ^= 0x55; return p; }());
    {
        Bytes c;
        putCopy(c, delta::kCopy, 4, -1);
        add("a copy before the old file's start", assemble(c, {}, {}, 0), 10, 4);
    }
    {
        Bytes c;
        putVarint(c, 4u << 2 | 3u);
        add("unknown instruction", assemble(c, {}, {}, 0), 10, 4);
    }
    {
        Bytes c;
        putAdd(c, 0);
        putAdd(c, 3);
        add("instruction of length 0", assemble(c, {}, {'a', 'b', 'c'}, 0), 10, 3);
    }
    {
        Bytes c = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
        add("instruction number of 6 bytes", assemble(c, {}, {}, 0), 10, 4);
    }
    {
        Bytes c;
        putCopy(c, delta::kCopy, 4, 0);
        c.pop_back();
        add("copy without its distance", assemble(c, {}, {}, 0), 10, 4);
    }
    {
        Bytes c;
        putAdd(c, 4);
        add("literals fewer than the instructions take", assemble(c, {}, {'a', 'b', 'c'}, 0), 10, 4);
    }
    {
        Bytes c;
        putCopy(c, delta::kCopyWithDifferences, 4, 0);
        add("differences fewer than the instructions take", assemble(c, {0, 0}, {'a', 'b'}, 0), 10, 4);
    }
    {
        Bytes c;
        putAdd(c, 2);
        add("literals no instruction takes", assemble(c, {}, {'a', 'b', 'c'}, 0), 10, 2);
    }
    {
        Bytes c;
        putCopy(c, delta::kCopyWithDifferences, 2, 0);
        add("differences no instruction takes", assemble(c, {7, 7, 7}, {}, 0), 10, 2);
        add("a zero run past the last instruction", assemble(c, {0, 5}, {}, 0), 10, 2);
        add("a zero run's length of 6 bytes", assemble(c, {0, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00}, {}, 0), 10, 2);
        add("a zero run without its length", assemble(c, {7, 0}, {}, 0), 10, 2);
    }
    {
        Bytes c;
        putAdd(c, 2);
        c.push_back(0);
        add("control bytes after the last instruction", assemble(c, {}, {'a', 'b'}, 0), 10, 2);
    }
    {
        Bytes c;
        putAdd(c, 2);
        Bytes p = assemble(c, {}, {'a', 'b'}, 0);
        // The literal stream's packed size claims one more byte, which follows its end mark.
        p.push_back(0);
        le::put32(p.data() + 24, le::u32(p.data() + 24) + 1);
        add("bytes after a stream's end mark", p, 10, 2);
    }
    {
        Bytes c;
        putAdd(c, 2);
        Bytes p = assemble(c, {}, {'a', 'b'}, 0);
        // Cut the literal stream's end mark.
        p.pop_back();
        le::put32(p.data() + 24, le::u32(p.data() + 24) - 1);
        add("a stream without its end mark", p, 10, 2);
    }
    return cases;
}

// Wraps the payload as it is, sound or broken, so that the validator is what judges it.
Bytes packageWith(const Bytes& payload, std::uint32_t oldSize, std::uint32_t newSize) {
    package::PackageWriter writer("t", "k", "v");
    writer.addDeltaEntry("\\f.bin", oldSize, 0, newSize, payload);
    return writer.image();
}

}  // namespace

// The words above, and every codec in every stream of codec 2 with window logs across 10 to 23.
std::vector<std::uint32_t> everyPerStreamWord() {
    std::vector<std::uint32_t> words(std::begin(kCodecWords), std::end(kCodecWords));
    for (unsigned c = 0; c <= delta::kStreamStored; ++c)
        for (unsigned d = 0; d <= delta::kStreamStored; ++d)
            for (unsigned l = 0; l <= delta::kStreamStored; ++l) {
                const unsigned codecs[] = {c, d, l};
                words.push_back(delta::perStreamCodecWord(10 + (c + d + l) % 14, codecs, delta::kNoFeatures));
            }
    return words;
}

TEST(DeltaCheck, TheSoundPayloadPassesAndDecodes) {
    for (const std::uint32_t codecWord : everyPerStreamWord()) {
        SCOPED_TRACE(codecWord);
        const Bytes sound = assemble(soundControl(), kDifferences, kLiterals, 0, codecWord);
        EXPECT_EQ(delta::check(sound.data(), static_cast<std::uint32_t>(sound.size()), 10, kNewSize), nullptr);
        const Bytes image = packageWith(sound, 10, kNewSize);
        EXPECT_TRUE(package::validate(image.data(), image.size()).valid);
        const package::Entry entry = deltaEntry(sound, 10, kNewSize);
        package::MemoryBytes bytes(sound.data(), sound.size());
        MemoryOldFile old(kOld);
        const auto source = delta::makeSource(entry, bytes, &old);
        unsigned char out[32];
        std::size_t produced = 0;
        EXPECT_EQ(source->next(out, sizeof out, produced), ContentSource::Status::done);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), produced), "CDEFxyGHIJ!");
    }
}

TEST(DeltaCheck, PredictedReferencesDecodeWhereverAChunkEnds) {
    // The runs' numbers among the difference bytes (feature 1) and in the control stream (2).
    const Bytes payloads[] = {
        assemble(predictedControl(), kPredictedDifferences, kPredictedLiterals, 0, kPredicting),
        assemble(predictedControl(kPredictedRuns), {0, 0}, kPredictedLiterals, 0, kPredictingRunsApart)};
    for (const Bytes& payload : payloads) {
        EXPECT_EQ(delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), 16, kPredictedNewSize), nullptr);
        const Bytes image = packageWith(payload, 16, kPredictedNewSize);
        EXPECT_TRUE(package::validate(image.data(), image.size()).valid);
        // The relative field now aims 12 bytes past its end (18 - 6), the absolute one at 16.
        const Bytes expected = {'x', 'y', 12, 0, 0, 0, 16, 0, 0x40, 0, 'p', 'q', 'r', 's',
                                'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N'};
        ASSERT_EQ(expected.size(), kPredictedNewSize);
        for (std::size_t chunk = 1; chunk <= 9; ++chunk) {
            SCOPED_TRACE(chunk);
            const package::Entry entry = deltaEntry(payload, 16, kPredictedNewSize);
            package::MemoryBytes bytes(payload.data(), payload.size());
            MemoryOldFile old(kPredictedOld);
            const auto source = delta::makeSource(entry, bytes, &old);
            Bytes out;
            unsigned char buffer[16];
            ContentSource::Status status = ContentSource::Status::more;
            for (int i = 0; i < 100 && status == ContentSource::Status::more; ++i) {
                std::size_t produced = 0;
                status = source->next(buffer, chunk, produced);
                out.insert(out.end(), buffer, buffer + produced);
            }
            EXPECT_EQ(status, ContentSource::Status::done);
            EXPECT_TRUE(out == expected);
        }
    }
}

namespace {

// Refused by delta::check, by the validator with the same rule, and by the content source.
void expectRefused(const Case& c) {
    ASSERT_GE(c.payload.size(), 1u);
    const char* fault = delta::check(c.payload.data(), static_cast<std::uint32_t>(c.payload.size()), c.oldSize, c.newSize);
    EXPECT_NE(fault, nullptr);
    const Bytes image = packageWith(c.payload, c.oldSize, c.newSize);
    const package::Verdict verdict = package::validate(image.data(), image.size());
    EXPECT_FALSE(verdict.valid);
    if (fault && verdict.rule) {
        EXPECT_STREQ(verdict.rule, fault);
    }
    // The source stops with damaged and never produces more than newSize bytes.
    if (c.payload.size() < delta::kHeaderSize) return;
    const package::Entry entry = deltaEntry(c.payload, c.oldSize, c.newSize);
    package::MemoryBytes bytes(c.payload.data(), c.payload.size());
    MemoryOldFile old(kOld);
    const auto source = delta::makeSource(entry, bytes, &old);
    unsigned char out[64];
    std::size_t total = 0;
    ContentSource::Status status = ContentSource::Status::more;
    for (int i = 0; i < 100 && status == ContentSource::Status::more; ++i) {
        std::size_t produced = 0;
        status = source->next(out, 3, produced);
        total += produced;
    }
    EXPECT_LE(total, c.newSize);
    if (status != ContentSource::Status::damaged) {
        // Some faults only show in the header's sums, which the validator alone checks;
        // the source then ends or fails, but never says done with wrong sizes.
        EXPECT_NE(status, ContentSource::Status::more);
    }
}

}  // namespace

// Past the 300 bytes the source loop above reads: the distance needs more than 4 KiB first.
TEST(DeltaCheck, AnLzma2DistancePastTheDictionaryIsRefused) {
    // A match 5,000 bytes back, read with a dictionary of 4 KiB (the least, for 2^10).
    Bytes c;
    putAdd(c, 10000);
    const Bytes half = delta_test::randomBytes(3, 5000);
    Bytes literals = half;
    literals.insert(literals.end(), half.begin(), half.end());
    const std::uint32_t word = delta::perStreamCodecWord(16, kLzma2Throughout, delta::kNoFeatures);
    const Bytes fits = assemble(c, {}, literals, 0, word);
    EXPECT_EQ(delta::check(fits.data(), static_cast<std::uint32_t>(fits.size()), 10, 10000), nullptr);
    const Bytes narrow = withField(fits, 4, (word & ~0xFFu) | 10u);
    EXPECT_STREQ(delta::check(narrow.data(), static_cast<std::uint32_t>(narrow.size()), 10, 10000),
                 "a stream does not decode (damaged compressed data)");
}

TEST(DeltaCheck, BrokenPayloadsAreRefused) {
    for (const std::uint32_t codecWord : kCodecWords) {
        for (const Case& c : brokenPayloads(codecWord)) {
            // The same case name occurs under several codec words, so the trace gives the word
            // too.
            SCOPED_TRACE(std::to_string(codecWord) + ": " + c.name);
            expectRefused(c);
        }
    }
}

TEST(DeltaCheck, AStreamThatDecodesToLessThanItsRawSizeIsTheStreamsFault) {
    // Each stream's raw size one more than it decodes to, the instructions taking every byte it
    // has: the stream's own fault (rule 24), not bytes left over (rules 22, 23), also where the
    // control stream ends on a 16 KiB piece of its decoding.
    const char* const kStreamEnds = "a stream ends before its raw size";
    Bytes adds;
    for (int i = 0; i < 16384; ++i) putAdd(adds, 1);
    ASSERT_EQ(adds.size(), 16384u);
    const Bytes addsLiterals = textBytes(3, 16384);
    for (const std::uint32_t codecWord : kCodecWords) {
        struct Stream {
            const char* name;
            Bytes payload;
            std::size_t rawSizeAt;
            std::uint32_t newSize;
        };
        const Bytes sound = delta_test::assemble(soundControl(), kDifferences, kLiterals, 0, codecWord);
        std::vector<Stream> streams = {
            {"control", sound, 12, kNewSize},
            {"control of 16 KiB", delta_test::assemble(adds, {}, addsLiterals, 0, codecWord), 12, 16384},
            {"differences", sound, 20, kNewSize},
            {"literals", sound, 28, kNewSize},
        };
        if (codecWord >> 24 == delta::kCodecLzma2Bzip2) {
            // Stored in one uncompressed LZMA2 chunk whose end mark is the first byte past the
            // reader's first 16 KiB of packed bytes: the last literal comes without the end.
            Bytes add;
            putAdd(add, 16381);
            putCopy(add, delta::kCopy, 1, 0);  // room in the new file for the claimed literal
            Bytes noise(16381);
            std::uint32_t x = 1;
            for (unsigned char& b : noise) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
            Bytes payload = delta_test::assemble(add, {}, noise, 0, codecWord);
            ASSERT_EQ(le::u32(payload.data() + 24), 16385u);
            streams.push_back({"literals whose end mark is in the next packed piece", payload, 28, 16382});
        }
        for (const Stream& stream : streams) {
            SCOPED_TRACE(std::to_string(codecWord) + ": " + stream.name);
            ASSERT_EQ(delta::check(stream.payload.data(), static_cast<std::uint32_t>(stream.payload.size()), 10, stream.newSize),
                      nullptr);
            const Bytes longer = withField(stream.payload, stream.rawSizeAt, le::u32(stream.payload.data() + stream.rawSizeAt) + 1);
            const char* fault = delta::check(longer.data(), static_cast<std::uint32_t>(longer.size()), 10, stream.newSize);
            ASSERT_NE(fault, nullptr);
            EXPECT_STREQ(fault, kStreamEnds);
        }
    }
}

TEST(DeltaCheck, AStoredStreamIsItsRawBytesExactly) {
    const unsigned stored[] = {delta::kStreamStored, delta::kStreamStored, delta::kStreamStored};
    const Bytes sound = assemble(soundControl(), kDifferences, kLiterals, 0, delta::perStreamCodecWord(16, stored, 0));
    // The streams' bytes follow the header as they are.
    EXPECT_EQ(Bytes(sound.begin() + 32, sound.begin() + 32 + soundControl().size()), soundControl());
    ASSERT_EQ(delta::check(sound.data(), static_cast<std::uint32_t>(sound.size()), 10, kNewSize), nullptr);
    for (const std::size_t rawAt : {12, 20, 28}) {
        SCOPED_TRACE(rawAt);
        const Bytes longer = withField(sound, rawAt, le::u32(sound.data() + rawAt) + 1);
        EXPECT_STREQ(delta::check(longer.data(), static_cast<std::uint32_t>(longer.size()), 10, kNewSize),
                     "a stored stream's packed size differs from its raw size");
    }
}

TEST(DeltaCheck, AZstdFrameMayStoreTheDictionaryIdZero) {
    // ID 0 names no dictionary; any other is refused (the case list above).
    Bytes two;
    putAdd(two, 2);
    const Bytes payload = withDictionaryId(delta_test::assemble(two, {}, {'a', 'b'}, 0, delta::zstdCodecWord(16, 0)), 0);
    EXPECT_EQ(delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), 10, 2), nullptr);
}

TEST(DeltaCheck, KindWordsOtherThanTheKnownOnesAreRefused) {
    package::PackageWriter writer("t", "k", "v");
    writer.addNewFileEntry("\\a", reinterpret_cast<const unsigned char*>("abc"), 3);
    const std::size_t kindAt = package::kHeaderSize + 4 + 2 + 4 + 2 + 12;
    for (const std::uint32_t kind : {9u, 0x7Fu, 0xFFFFFFFFu}) {
        Bytes image = writer.image();
        ASSERT_EQ(le::u32(image.data() + kindAt), 0u);
        le::put32(image.data() + kindAt, kind);
        const package::Verdict verdict = package::validate(image.data(), image.size());
        EXPECT_FALSE(verdict.valid) << kind;
        EXPECT_EQ(verdict.offset, kindAt) << kind;
    }
}

TEST(DeltaCheck, ADeltaNewFileEntryNeedsNoPayloadOfNewSize) {
    // The classic new-file rule (payload size = new size) is not the delta kind's.
    Bytes c;
    putAdd(c, 1000);
    const Bytes payload = assemble(c, {}, Bytes(1000, 'z'), 0);
    // Makes sure that the two sizes really differ; with equal ones the classic rule would be met
    // as well and the test would show nothing.
    ASSERT_LT(payload.size(), 1000u);
    const Bytes image = packageWith(payload, 0, 1000);
    EXPECT_TRUE(package::validate(image.data(), image.size()).valid);
}

TEST(ReferenceMap, PredictsOnlyTargetsInsideARange) {
    // Ranges crowded into the first stretch of the lookup and one far out, with gaps between.
    delta::ReferenceMap map;
    map.base = 0x400000;
    // Each range is old start, length, new start, in order of old start and without overlap: {4,
    // 4, 50} moves old [4, 8) to new 50. Old 8 and 9 and [13, 1000) lie in gaps.
    map.ranges = {{0, 4, 100}, {4, 4, 50}, {10, 2, 0}, {12, 1, 7}, {1000, 1000, 5000}};
    // The lookup is built here, so it has to come after the ranges are filled in and before
    // predict is called.
    ASSERT_TRUE(map.index());
    struct Case {
        const char* name;
        std::int64_t target;  // old offset aimed at
        std::int64_t moved;   // its new place, or -1: the field stays
    };
    const Case cases[] = {
        {"first byte", 0, 100},       {"inside the first range", 3, 103}, {"the next range's first byte", 4, 50},
        {"a gap", 8, -1},             {"a range of 1", 12, 7},             {"after a crowded stretch", 13, -1},
        {"the far range", 1999, 5999}, {"the far range's end", 2000, -1},  {"past every range", 1 << 20, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An absolute field, and a relative one at old 40, new 60 (its end is 4 further).
        const auto absolute = static_cast<std::uint32_t>(0x400000 + c.target);
        // An absolute field holds base + target, so its own place does not matter: old 3 gives
        // 0x400003 and becomes 0x400000 + 103.
        EXPECT_EQ(map.predict(delta::kAbsolute32, absolute, 40, 60),
                  c.moved < 0 ? absolute : static_cast<std::uint32_t>(0x400000 + c.moved));
        // A relative field counts from its own end, 44 in the old file and 64 in the new. Old 3 is
        // stored as -41 and becomes 103 - 64 = 39. Negative values wrap in the 32-bit field, hence
        // the casts.
        const auto relative = static_cast<std::uint32_t>(c.target - 44);
        EXPECT_EQ(map.predict(delta::kRelative32, relative, 40, 60),
                  c.moved < 0 ? relative : static_cast<std::uint32_t>(c.moved - 64));
    }
    // Below the base, and a relative target before the file's start: the field stays.
    EXPECT_EQ(map.predict(delta::kAbsolute32, 0x3FFFFF, 40, 60), 0x3FFFFFu);
    // -100 from the field's end at 44 aims at old offset -56.
    EXPECT_EQ(map.predict(delta::kRelative32, static_cast<std::uint32_t>(-100), 40, 60), static_cast<std::uint32_t>(-100));
}

TEST(ReferenceMap, RelativeTargetsAreReadExactlyPast2GiB) {
    // t = q + 4 + (v as a signed 32-bit number), without wrapping: a field past 2 GiB aims
    // forwards and backwards from there, and a target past 4 GiB or before 0 is in no range.
    delta::ReferenceMap map;
    map.ranges = {{0x10, 0x10, 0x20}, {0x90000000u, 0x100, 0x90001000u}, {0xFFFFFF00u, 0x100, 0xFFFFFE00u}};
    ASSERT_TRUE(map.index());
    struct Case {
        const char* name;
        std::uint32_t oldAt, newAt, value, expected;
    };
    const Case cases[] = {
        {"forwards past 2 GiB", 0x8FFFFFF0u, 0x8FFFFFF0u, 0x0C, 0x100C},
        {"backwards from past 2 GiB", 0x90000200u, 0x90000200u, static_cast<std::uint32_t>(-0x200 - 4 + 0x10), 0xE0C},
        // Read modulo 2^32 these three would aim at 0x14 or 0xFFFFFFF4, inside a range.
        {"more than 2 GiB back: past 4 GiB", 0x90000000u, 0x90000000u, 0x70000010u, 0x70000010u},
        {"past 4 GiB", 0xFFFFFFF0u, 0xFFFFFFF0u, 0x20, 0x20},
        {"before 0", 0x10, 0x10, static_cast<std::uint32_t>(-0x20), static_cast<std::uint32_t>(-0x20)},
        {"near 4 GiB", 0xFFFFFF80u, 0xFFFFFF00u, 0x10, 0xFFFFFF90u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map.predict(delta::kRelative32, c.value, c.oldAt, c.newAt), c.expected);
    }
}
