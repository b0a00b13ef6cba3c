// The source-delta kind in package::validate: the source's name, size and CRC-32 before a
// delta payload whose copies the source's size bounds, and the order of entries that keeps
// every source old until the entries that read it are done.
#include "check/package_validation.h"
#include "engine_fixture.h"

#include <cstring>

#include "format/le_bytes.h"

namespace {

using package::PackageWriter;

// Expected offsets count from this first entry's header, so a case stays right if the table in
// front of it changes length.
constexpr std::size_t kFirstEntry = kTableFirstEntry;
const auto writer = tableWriter;

// kNew is built from kSource, so kSource has to stay defined first. The two have the same 4096
// bytes except byte 100, which gives a delta that copies nearly everything and reaches the
// source's last bytes.
const Bytes kSource = pattern(4096, 3);
const Bytes kNew = [] {
    Bytes fresh = kSource;
    fresh[100] ^= 0x55;
    return fresh;
}();

// The source's fields as stored, with `length` as the name's stored length (its real one
// when 0).
Bytes sourceFields(const std::string& name, std::uint32_t size, std::uint32_t crc, std::uint32_t length = 0) {
    // The buffer is zero-filled, and the byte after the name is not written again: that zero is
    // the name's NUL. For "\old.pak" the buffer has 4 + 8 + 1 + 8 = 21 bytes, with the size at 13
    // and the CRC at 17.
    Bytes fields(4 + name.size() + 1 + 8, 0);
    // The stored length counts the NUL, so an empty name is stored as 1. Since 0 asks for the real
    // length, this helper cannot store a length of 0.
    le::put32(fields.data(), length ? length : static_cast<std::uint32_t>(name.size() + 1));
    std::memcpy(fields.data() + 4, name.data(), name.size());
    le::put32(fields.data() + 4 + name.size() + 1, size);
    le::put32(fields.data() + 4 + name.size() + 5, crc);
    return fields;
}

// One entry of the source-delta kind named "\new" (its payload at kPayload), its payload as given.
constexpr std::size_t kPayload = 16 + 4 + 5 + 4;
// The old CRC is stored as 0 in every image built here. An origSize of 0 makes "\new" a file that
// had no old version; cases about its own old file pass another size.
Bytes rawEntry(const Bytes& payload, std::uint32_t origSize = 0) {
    PackageWriter w = writer();
    w.addRawEntry(static_cast<std::uint32_t>(kNew.size()), origSize, 0, "\\new", payload);
    Bytes image = w.image();
    // The kind is the header's fourth word, after the new size, the old size and the old CRC.
    // Patching it afterwards leaves the payload exactly as the caller gave it, malformed source
    // fields included.
    le::put32(image.data() + kFirstEntry + 12, package::kKindSourceDelta);
    return image;
}

// The first argument is taken by value, so the caller's bytes stay as they were while the copy
// grows.
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One valid delta serves most cases, each of which then spoils one field or the order of the
// entries. The expected offset points at the field or payload where the broken rule is noticed,
// not always at the byte that was changed.
TEST(SourceDeltaEntry, RulesOfTheKind) {
    const Bytes payload = delta_test::encode(kSource, kNew);
    const std::uint32_t sourceSize = static_cast<std::uint32_t>(kSource.size());
    // The size can be varied, but the CRC is always that of the real source, so a case that passes
    // another size differs from the accepted one in that field alone.
    const auto withSource = [&](const std::string& source, std::uint32_t size = 4096) {
        return rawEntry(join(sourceFields(source, size, crcOf(kSource)), payload));
    };
    const auto entries = [&](auto add) {
        PackageWriter w = writer();
        add(w);
        return w.image();
    };
    // The {} takes the place of the entry's own old content, so the entry is a new file and the
    // source is what it reads.
    const auto moved = [&](PackageWriter& w, const std::string& name, const std::string& source) {
        addSourceDelta(w, name, {}, source, kSource, kNew);
    };
    // The second entry's payload, after a first entry of `first` bytes and the second's
    // header, name "\b" and payload size.
    const auto secondPayload = [](std::size_t first) { return kFirstEntry + first + 16 + 4 + 3 + 4; };
    // This is 27 bytes up to the payload, 15 bytes of source fields and the delta. It must match
    // what addSourceDelta writes for these names, or the swap case below expects the wrong offset.
    const std::size_t movedBytes = 16 + 4 + 3 + 4 + 4 + 3 + 8 + payload.size();  // "\a" from "\b"
    // The 9 is "\old.pak" with its NUL, so the source's size starts 42 bytes into the entry and
    // the delta 50. Both offsets hold only for cases whose source name has this length.
    const std::size_t fields = kFirstEntry + kPayload + 4 + 9;  // after the source "\old.pak"
    const std::size_t delta = fields + 8;
    Bytes kindNine = withSource("\\old.pak");
    // The payload stays valid, so the kind word is all that can be refused.
    le::put32(kindNine.data() + kFirstEntry + 12, 9);
    // Dropping one byte leaves 7 of the 8 that the size and CRC need, while the name before them
    // is still complete.
    Bytes shortFields = sourceFields("\\old.pak", 1, 0);
    shortFields.pop_back();
    Bytes noNul = withSource("\\old.pak");
    // Offset 4 + 8 skips the stored length and the eight characters of "\old.pak", which lands on
    // the NUL. The stored length still counts that byte.
    noNul[kFirstEntry + kPayload + 4 + 8] = 'x';
    // The format document's example: "ABCDEFGHIJ" copied whole from \data\maps.pak.
    const Bytes example = [] {
        const Bytes maps = bytesOf("ABCDEFGHIJ");
        PackageWriter w = writer();
        // The source's ten bytes are the whole new file, so 10 stands for both sizes and the CRC
        // given to the delta is that of the source's content.
        w.addSourceDeltaEntry("\\data\\v2\\maps.pak", 0, 0, 10, "\\data\\maps.pak", 10, 0x321E6D05u,
                              delta_test::assemble({0x29, 0x00}, {}, {}, crcOf(maps)));
        return w.image();
    }();
    // Where an image breaks two rules, the case fixes which is reported. A stored name length of
    // 513 exceeds the 512-byte buffer and also the 21-byte payload, and the buffer's rule is
    // expected.
    const std::vector<VerdictCase> cases = {
        {"the format document's example", example, nullptr, 0},
        {"a file moved: new in the update, read from another", withSource("\\old.pak"), nullptr, 0},
        {"its own old file checked too", rawEntry(join(sourceFields("\\old.pak", sourceSize, 1), payload), 700), nullptr,
         0},
        {"split: two entries read one source",
         entries([&](PackageWriter& w) {
             // Reading does not use a source up, so a second entry may read it too, here under a
             // name that differs in case.
             moved(w, "\\a", "\\old");
             moved(w, "\\b", "\\OLD");
         }),
         nullptr, 0},
        {"the source replaced by a later entry",
         entries([&](PackageWriter& w) {
             // The order makes this valid: "\b" still has its old content when "\a" reads it. The
             // cases further down put the write or the removal first and are refused.
             moved(w, "\\a", "\\b");
             w.addNewFileEntry("\\b", kNew.data(), 1);
         }),
         nullptr, 0},
        {"the source removed by a later entry",
         entries([&](PackageWriter& w) {
             moved(w, "\\a", "\\b");
             w.addRemovalEntry("\\b", sourceSize, crcOf(kSource));
         }),
         nullptr, 0},
        {"a kind past 8", kindNine, "entry kind is not 0, 1, 2, 3, 4, 5, 6, 7 or 8", kFirstEntry + 12},
        {"no room for the source name's length", rawEntry({1, 0, 0}), "source name runs past the end of the payload",
         kFirstEntry + kPayload},
        {"a source name past its buffer", rawEntry(sourceFields("\\old.pak", sourceSize, 0, 513)),
         "source name longer than its 512-byte buffer", kFirstEntry + kPayload},
        {"a source name past the payload", rawEntry(sourceFields("\\old.pak", sourceSize, 0, 100)),
         "source name runs past the end of the payload", kFirstEntry + kPayload},
        {"a source name without its NUL", noNul, "source name does not end in its NUL", kFirstEntry + kPayload},
        {"an empty source name", rawEntry(join(sourceFields("", 0, 0, 0), payload)), "source name is empty",
         kFirstEntry + kPayload},
        {"a source outside the game folder", withSource("\\..\\x"),
         "source name has a \".\" or \"..\" component", kFirstEntry + kPayload},
        {"a source without its backslash", withSource("old.pak"), "source name does not begin with a backslash",
         kFirstEntry + kPayload},
        {"a source that is a device", withSource("\\data\\aux.txt"), "source name is a Windows device name",
         kFirstEntry + kPayload},
        {"the entry's own name as its source", withSource("\\NEW"), "source name is the entry's own name",
         kFirstEntry + kPayload},
        {"no room for the source's size and CRC", rawEntry(shortFields),
         "source size and CRC run past the end of the payload", fields},
        {"a source of 0 bytes", withSource("\\old.pak", 0), "source size is 0", fields},
        {"no delta payload after the source", rawEntry(sourceFields("\\old.pak", sourceSize, 0)),
         "delta payload shorter than its 32-byte header", delta},
        // The own old file is large; the copies still may not reach past the source's end.
        {"copies past the source's size", rawEntry(join(sourceFields("\\old.pak", sourceSize - 1, 0), payload), 8000),
         "a delta copy reaches outside the old file", delta},
        {"a source an earlier entry wrote",
         entries([&](PackageWriter& w) {
             // This entry takes 16 + 4 + 3 + 4 bytes and one byte of payload, hence the 28 below.
             // The next entry names its source "\A", so the match has to ignore case.
             w.addNewFileEntry("\\a", kNew.data(), 1);
             moved(w, "\\b", "\\A");
         }),
         "an entry reads a source that an earlier entry has already replaced or removed", secondPayload(28)},
        {"a source an earlier entry removed",
         entries([&](PackageWriter& w) {
             // A removal has no payload, so the entry is one byte shorter than the new file above:
             // 27.
             w.addRemovalEntry("\\a", 1, 0);
             moved(w, "\\b", "\\a");
         }),
         "an entry reads a source that an earlier entry has already replaced or removed", secondPayload(27)},
        {"two files that swap content",
         entries([&](PackageWriter& w) {
             // Neither order can work, because each entry overwrites the file the other one reads.
             // The first is accepted, and the second is refused at its payload since "\a" is no
             // longer old by then.
             moved(w, "\\a", "\\b");
             moved(w, "\\b", "\\a");
         }),
         "an entry reads a source that an earlier entry has already replaced or removed", secondPayload(movedBytes)},
    };
    expectVerdicts(cases);
}

// The index keeps the source's fields, and the delta payload is found after them.
TEST(SourceDeltaEntry, IndexHoldsTheSource) {
    PackageWriter w = writer();
    addSourceDelta(w, "\\data\\v2\\maps.pak", {}, "\\data\\maps.pak", kSource, kNew);
    const Bytes image = w.image();
    package::Index index;
    // The default depth also checks the delta's stream. The assertion after it stops the test on a
    // refusal, so the index is read only once it has been filled by a valid package.
    const package::Verdict verdict = package::validate(image.data(), image.size(), &index);
    ASSERT_TRUE(verdict.valid) << verdict.rule;
    const package::Entry& e = index.entry(0);
    EXPECT_TRUE(e.hasSource());
    EXPECT_TRUE(e.isDelta());
    EXPECT_STREQ(index.sourceName(0), "\\data\\maps.pak");
    EXPECT_STREQ(index.name(0), "\\data\\v2\\maps.pak");
    EXPECT_EQ(e.sourceSize, kSource.size());
    EXPECT_EQ(e.sourceCrc, crcOf(kSource));
    // The entry has no old file of its own, so the bound on its copies can come only from the
    // source.
    EXPECT_EQ(e.copyBound(), kSource.size());
    // The offset counts from the start of the entry's payload, not from the image: 4 + 15 + 8 =
    // 27.
    EXPECT_EQ(e.deltaAt, 4u + 15 + 8);  // the name's length, "\\data\\maps.pak" and its NUL, size and CRC
    // The 16-byte entry header has no field for the new CRC, so the index has to take it from the
    // delta payload.
    EXPECT_TRUE(e.hasNewCrc);
    EXPECT_EQ(e.newCrc, crcOf(kNew));
    // The entry counts as a new file although it reads one: what decides is its own old file, not
    // the source.
    EXPECT_TRUE(e.isNewFile());
    EXPECT_TRUE(e.checksPresentFile());
}

// The entries' depth leaves the streams to checkStream, which bounds the copies by the source.
TEST(SourceDeltaEntry, StreamCheckedLaterAgainstTheSource) {
    // The source is declared as 4095 bytes, one short of what the delta reads, while the entry's
    // own old file is declared as 8000. A bound taken from the wrong file would let the copies
    // through.
    const Bytes image = rawEntry(join(sourceFields("\\old.pak", static_cast<std::uint32_t>(kSource.size()) - 1, 0),
                                      delta_test::encode(kSource, kNew)),
                                 8000);
    package::Index index;
    // RulesOfTheKind has the same image refused at the default depth. It is valid here because
    // this depth does not look into the stream, so a caller using it must still run checkStream.
    ASSERT_TRUE(package::validate(image.data(), image.size(), &index, package::Depth::entries).valid);
    package::MemoryBytes bytes(image.data(), image.size());
    // checkStream returns the broken rule's text, the same as validate reports, and a null pointer
    // when the stream passes.
    EXPECT_STREQ(package::checkStream(bytes, index.entry(0)), "a delta copy reaches outside the old file");
}

}  // namespace
