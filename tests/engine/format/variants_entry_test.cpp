// The variants kinds in package::validate: a file of several old versions (its new CRC, the
// whole new content, each variant's old pair, kind and payload, checked under its own kind's
// rules) and the removal of any of several old files; and the index the passes read them from.
#include "engine_fixture.h"

#include "check/package_validation.h"
#include "format/le_bytes.h"

namespace {

using package::PackageWriter;
using package::Variant;

// The offsets expected below are counted from here, including kPayload, which in this file is a
// position in the image and not within the entry.
constexpr std::size_t kFirstEntry = kTableFirstEntry;
const auto writer = tableWriter;

// These contents are built from one another, so their order of definition matters. The
// growing-file case below also needs kNew to be longer than kOld1.
const Bytes kOld1 = pattern(6000, 1);
const Bytes kOld2 = rebuilt(kOld1);
const Bytes kNew = rebuilt(kOld2);
const auto kNewSize = static_cast<std::uint32_t>(kNew.size());
// A file of the new size that is not the new file.
const Bytes kOther = [] {
    Bytes other = kNew;
    // One flipped bit keeps the size and changes the CRC, so a delta to kOther can be refused only
    // for its CRC.
    other[0] ^= 1;
    return other;
}();

std::uint32_t sizeOf(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// The records are followed by the CRC-32 of the whole result in little-endian order. That is where
// this kind carries the new CRC which is compared with the entry's.
Bytes checkedRecords(const Bytes& from, const Bytes& to) {
    Bytes records = PackageWriter::encodeRecords(naiveRecords(from, to));
    le::append32(records, crcOf(to));
    return records;
}

// The order is relied on below: index 0 is the delta from kOld2, whose size and CRC the entry
// header must repeat, and index 1 is the records from kOld1.
std::vector<Variant> twoVariants() {
    return {{sizeOf(kOld2), crcOf(kOld2), package::kKindDelta, delta_test::encode(kOld2, kNew)},
            {sizeOf(kOld1), crcOf(kOld1), package::kKindChecked, checkedRecords(kOld1, kNew)}};
}

// Without a second argument the entry carries no full content, and its first variant then follows
// the 16-byte payload header directly.
Bytes variantsEntry(const std::vector<Variant>& variants, const Bytes& full = {}, std::uint32_t newCrc = crcOf(kNew)) {
    PackageWriter w = writer();
    w.addVariantsEntry("\\new", kNewSize, newCrc, full, variants);
    return w.image();
}

// The entry "\new": its payload's first byte, and each field after it.
constexpr std::size_t kPayload = kFirstEntry + 16 + 4 + 5 + 4;

// Only four bytes are overwritten and no stored size is adjusted. Raising the count at kPayload +
// 4 from 2 to 3, for example, leaves two variants in place, so the third header would begin where
// the payload ends.
Bytes changed(Bytes image, std::size_t at, std::uint32_t value) {
    le::put32(image.data() + at, value);
    return image;
}

TEST(VariantsEntry, RulesOfTheKind) {
    // A delta from an empty old file has nothing to copy from, so it carries the whole new content
    // and suits any old version.
    const Bytes full = delta_test::encode({}, kNew);
    // This holds for an entry without full content. When there is one, it lies between the payload
    // header and the variants, and cases add full.size() to reach them.
    const std::size_t firstVariant = kPayload + 16;
    // A variant's header is its old size, old CRC, kind and payload size, four bytes each. The
    // cases therefore patch the kind at + 8 and the payload size at + 12.
    const std::size_t firstPayload = firstVariant + 16;
    std::vector<Variant> variants = twoVariants();
    // Variants follow each other without padding, so the second header starts where the first
    // payload ends.
    const std::size_t secondVariant = firstPayload + variants[0].payload.size();
    // Every call starts from a fresh pair of valid variants, so one case's change cannot reach
    // another. The writer runs after the change and stores sizes that fit it.
    const auto with = [&](auto change) {
        std::vector<Variant> v = twoVariants();
        change(v);
        return variantsEntry(v);
    };
    // "\gone" takes 6 bytes with its NUL, so the payload starts 16 + 4 + 6 + 4 bytes into the
    // entry. It opens with the count, followed by 8 bytes per pair.
    const auto removals = [](const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
        PackageWriter w = writer();
        w.addRemovalVariantsEntry("\\gone", pairs);
        return w.image();
    };
    Bytes tooShort = variantsEntry(variants);
    tooShort.resize(kPayload + 12);
    // The stored payload size lies just before the payload. It is lowered to the 12 bytes that
    // remain, so the entry itself fits the image and the short payload header is what gets
    // refused.
    le::put32(tooShort.data() + kPayload - 4, 12);
    const Bytes extra = [&] {
        Bytes image = variantsEntry(variants);
        image.push_back(0);
        // The stored size is raised to take in the added byte, which makes it part of this entry's
        // payload and not something after the entry. Subtracting kPayload works because this is
        // the image's only entry.
        le::put32(image.data() + kPayload - 4, static_cast<std::uint32_t>(image.size() - kPayload));
        return image;
    }();
    // `count` versions that each take the whole content, and removals of `count` old files.
    const auto many = [&](std::uint32_t count) {
        std::vector<Variant> v;
        // The old sizes run from 1 to count, so no two pairs are equal and none is the new file's.
        // With 257 versions only the count can be refused.
        for (std::uint32_t k = 0; k < count; ++k) v.push_back({k + 1, 7 * k + 1, package::kVariantFull, {}});
        return variantsEntry(v, full);
    };
    const auto manyRemovals = [&](std::uint32_t count) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        // Sizes start at 0 here, so the accepted case of 256 files also shows that an empty old
        // file can be named in a removal.
        for (std::uint32_t k = 0; k < count; ++k) pairs.emplace_back(k, 7 * k + 1);
        return removals(pairs);
    };
    const std::vector<VerdictCase> cases = {
        {"256 versions", many(256), nullptr, 0},
        {"257 versions", many(257), "variant count is not between 1 and 256", kPayload + 4},
        {"a removal of any of 256 files", manyRemovals(256), nullptr, 0},
        {"a removal of any of 257 files", manyRemovals(257), "removal variant count is not between 1 and 256",
         kFirstEntry + 16 + 4 + 6 + 4},
        {"the same old file twice, not next to each other", with([](std::vector<Variant>& v) {
             // The list becomes delta, records, delta, with the repeated pair at both ends. A
             // check that compared only neighbours would miss it.
             v.push_back({v[0].oldSize, v[0].oldCrc, package::kKindDelta, v[0].payload});
         }),
         "two variants have the same old size and CRC", kPayload},
        {"two variants, a delta and records", variantsEntry(variants), nullptr, 0},
        {"the whole content, and a variant that takes it",
         variantsEntry({variants[0], {sizeOf(kOld1), crcOf(kOld1), package::kVariantFull, {}}}, full), nullptr, 0},
        {"a version without the file", variantsEntry({{0, 0, package::kVariantFull, {}}}, full), nullptr, 0},
        {"a removal of any of two files", removals({{5, 1}, {7, 2}}), nullptr, 0},
        {"a payload shorter than its header", tooShort, "variants entry shorter than its 16-byte header", kPayload},
        {"no variant", changed(variantsEntry(variants), kPayload + 4, 0), "variant count is not between 1 and 256",
         kPayload + 4},
        {"a full content past the payload", changed(variantsEntry(variants), kPayload + 8, 1u << 20),
         "full content runs past the end of the payload", kPayload + 8},
        {"a full content of another file", variantsEntry(variants, delta_test::encode({}, kOther)),
         "full content's new CRC differs from the entry's", kPayload + 16},
        {"a repair word of 2", changed(variantsEntry(variants), kPayload + 12, 2), "repair word is not 0 or 1",
         kPayload + 12},
        {"repair without the whole content", changed(variantsEntry(variants), kPayload + 12, 1),
         "repair without the full content", kPayload + 12},
        {"the whole content for the variants only",
         [&] {
             PackageWriter w = writer();
             // The closing false is the one difference from variantsEntry: the full content is
             // there for the second variant, and the entry is valid without offering it for
             // repair.
             w.addVariantsEntry("\\new", kNewSize, crcOf(kNew), full,
                                {variants[0], {sizeOf(kOld1), crcOf(kOld1), package::kVariantFull, {}}}, false);
             return w.image();
         }(),
         nullptr, 0},
        {"a variant past the payload", changed(variantsEntry(variants), kPayload + 4, 3),
         "variant header runs past the end of the payload", secondVariant + 16 + variants[1].payload.size()},
        {"a variant's payload past the payload", changed(variantsEntry(variants), firstVariant + 12, 1u << 20),
         "variant payload runs past the end of the payload", firstVariant + 12},
        {"a variant of the removal kind", changed(variantsEntry(variants), firstVariant + 8, package::kKindRemoval),
         "variant kind is not 1, 2 or 6", firstVariant + 8},
        {"the whole content taken where there is none",
         variantsEntry({variants[0], {sizeOf(kOld1), crcOf(kOld1), package::kVariantFull, {}}}),
         "variant takes the full content, which the entry does not carry", secondVariant + 8},
        {"a whole-content variant with a payload",
         variantsEntry({{sizeOf(kOld1), crcOf(kOld1), package::kVariantFull, {1, 2, 3, 4}}}, full),
         "full-content variant with a payload of its own", kPayload + 16 + full.size() + 12},
        {"a variant of another new file", with([](std::vector<Variant>& v) { v[0].payload = delta_test::encode(kOld2, kOther); }),
         "a variant's new CRC differs from the entry's", firstPayload},
        {"a delta variant copying past its old file",
         with([](std::vector<Variant>& v) { v[0].oldSize = 100; }), "a delta copy reaches outside the old file",
         firstPayload},
        {"records that leave a growing file's tail",
         with([](std::vector<Variant>& v) { v[1].payload = checkedRecords(kNew, kNew); }),
         "records do not cover the tail of a growing file", kFirstEntry},
        {"bytes after the last variant", extra, "bytes after the last variant", extra.size() - 1},
        {"two variants of one old file", with([](std::vector<Variant>& v) {
             // Kind and payload are copied along with the pair, so the second variant is valid for
             // the old file it now names. The repeated pair is then the only rule broken.
             v[1].oldSize = v[0].oldSize;
             v[1].oldCrc = v[0].oldCrc;
             v[1].kind = package::kKindDelta;
             v[1].payload = v[0].payload;
         }),
         "two variants have the same old size and CRC", kPayload},
        {"a variant whose old file is the new one",
         variantsEntry({variants[0], {kNewSize, crcOf(kNew), package::kKindChecked, checkedRecords(kNew, kNew)}}),
         "a variant's old size and CRC are the new file's", kPayload},
        {"a header naming another old file than the first variant", changed(variantsEntry(variants), kFirstEntry + 8, 1),
         "the first variant's old size and CRC differ from the entry header's", kFirstEntry + 4},
        {"a removal with a new size", changed(removals({{5, 1}}), kFirstEntry, 1), "removal of several old files whose new size is not 0",
         kFirstEntry},
        {"a removal of no file", removals({}), "removal variant count is not between 1 and 256", kFirstEntry + 16 + 4 + 6 + 4},
        {"a removal's pairs short of its count", changed(removals({{5, 1}}), kFirstEntry + 16 + 4 + 6 + 4, 2),
         "removal variants' payload is not 4 + 8 bytes per variant", kFirstEntry + 16 + 4 + 6 + 4},
        {"a removal naming one file twice", removals({{5, 1}, {5, 1}}), "two variants have the same old size and CRC",
         kFirstEntry + 16 + 4 + 6 + 4},
    };
    expectVerdicts(cases);
}

// The index holds each variant as an entry of its kind (the whole content as a new file of
// the delta kind), and the deep check finds every variant's stream.
TEST(VariantsEntry, IndexHoldsTheVariants) {
    const Bytes full = delta_test::encode({}, kNew);
    std::vector<Variant> variants = twoVariants();
    // A pair of 0 and 0 stands for a version without the file, which can be served only from the
    // full content.
    variants.push_back({0, 0, package::kVariantFull, {}});
    const Bytes image = variantsEntry(variants, full);
    package::Index index;
    // At this depth the variants' streams are left unread, which is why the loop at the end passes
    // each one to checkStream.
    const package::Verdict verdict = package::validate(image.data(), image.size(), &index, package::Depth::entries);
    ASSERT_TRUE(verdict.valid) << verdict.rule;
    const package::Entry& e = index.entry(0);
    EXPECT_EQ(e.kind, package::kKindVariants);
    // The entry header repeats the first variant's pair, an existing old file, so the entry as a
    // whole is not new even though its third variant is.
    EXPECT_FALSE(e.isNewFile());
    EXPECT_TRUE(e.hasNewCrc);
    ASSERT_EQ(e.variantCount, 3u);
    EXPECT_EQ(index.variant(0, 0).kind, package::kKindDelta);
    // The bound is the variant's own old file, not one shared by the entry: another variant of the
    // same entry has another size.
    EXPECT_EQ(index.variant(0, 0).copyBound(), kOld2.size());
    EXPECT_EQ(index.variant(0, 1).kind, package::kKindChecked);
    EXPECT_TRUE(index.variant(0, 1).isPairOf(kOld1.size(), crcOf(kOld1)));
    // Written from the whole content alone, with no old file read.
    EXPECT_TRUE(index.variant(0, 2).isNewFile());
    // The pointer is null for an entry without full content, so this must stop the test before the
    // lines below follow it.
    ASSERT_NE(index.full(0), nullptr);
    // Both start at the same place in the image: a variant that takes the full content points to
    // the one stored copy.
    EXPECT_EQ(index.variant(0, 2).payloadStart, index.full(0)->payloadStart);
    EXPECT_EQ(index.full(0)->payloadSize, full.size());
    std::uint32_t deltas = 0;
    package::MemoryBytes bytes(image.data(), image.size());
    for (std::uint32_t k = 0; k < index.streamCount(); ++k) {
        // A variant that takes the full content is indexed as a delta over the same bytes. Leaving
        // it out keeps that content from being counted twice.
        deltas += index.stream(k).isDelta() && !index.stream(k).takesFull;
        EXPECT_EQ(package::checkStream(bytes, index.stream(k)), nullptr);
    }
    EXPECT_EQ(deltas, 2u);  // the first variant and the whole content
}

}  // namespace
