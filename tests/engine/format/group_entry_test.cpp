// The group kind: entries stored together in one compressed stream, checked by package::validate
// as entries of the package at the group's place (their faults reported at the group's payload),
// read from the decoded bytes the index holds, by the deep check and by the passes.
#include <lzma.h>
#include <zstd.h>

#include <thread>

#include "check/package_check_thread.h"
#include "check/package_validation.h"
#include "engine_fixture.h"
#include "format/delta_format.h"
#include "format/le_bytes.h"

namespace {

using package::PackageWriter;

constexpr std::size_t kFirstEntry = kTableFirstEntry;
// A group entry's payload, its stream: after its header, empty name and payload size.
constexpr std::size_t kGroupPayload = kFirstEntry + 16 + 4 + 4;
constexpr std::size_t kGroupStream = kGroupPayload + 12;

const Bytes kOld = pattern(6000, 5);
const Bytes kNew = rebuilt(kOld);

// The entries a writer holds, as they would follow the package's header.
template <typename Add>
Bytes entriesOf(Add add) {
    PackageWriter w = tableWriter();
    add(w);
    const Bytes image = w.image();
    return Bytes(image.begin() + kFirstEntry, image.end());
}

Bytes zstdFrame(const Bytes& raw) {
    Bytes out(ZSTD_compressBound(raw.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
    return out;
}

Bytes lzma2Stream(const Bytes& raw) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = 1u << 16;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(raw.size() + 1024);
    std::size_t at = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, raw.data(), raw.size(), out.data(), &at, out.size()), LZMA_OK);
    out.resize(at);
    return out;
}

// Entries as a group stores them: six columns of header words (newSize, origSize, origCrc, kind,
// name length, payload size), the names, the delta kind's payload headers word by word, the
// checked kind's new CRCs, the rests of the delta payloads, then the other payloads' rests.
Bytes columnsOf(const Bytes& rows) {
    std::vector<std::uint32_t> words[6], heads[8];
    Bytes names, tails, deltaRests, rests;
    for (std::size_t at = 0; at < rows.size();) {
        for (unsigned f = 0; f < 5; ++f) words[f].push_back(le::u32(rows.data() + at + 4 * f));
        const std::uint32_t kind = words[3].back(), length = words[4].back();
        names.insert(names.end(), rows.begin() + at + 20, rows.begin() + at + 20 + length);
        const std::uint32_t size = le::u32(rows.data() + at + 20 + length);
        words[5].push_back(size);
        const std::size_t payload = at + 24 + length;
        at = payload + size;
        if (kind == package::kKindDelta && size >= 32) {
            for (unsigned k = 0; k < 8; ++k) heads[k].push_back(le::u32(rows.data() + payload + 4 * k));
            deltaRests.insert(deltaRests.end(), rows.begin() + payload + 32, rows.begin() + at);
        } else if (kind == package::kKindChecked && size >= 4) {
            rests.insert(rests.end(), rows.begin() + payload, rows.begin() + at - 4);
            tails.insert(tails.end(), rows.begin() + at - 4, rows.begin() + at);
        } else {
            rests.insert(rests.end(), rows.begin() + payload, rows.begin() + at);
        }
    }
    Bytes out;
    for (const auto& column : words)
        for (std::uint32_t w : column) le::append32(out, w);
    out.insert(out.end(), names.begin(), names.end());
    for (const auto& column : heads)
        for (std::uint32_t w : column) le::append32(out, w);
    for (const Bytes* part : {&tails, &deltaRests, &rests}) out.insert(out.end(), part->begin(), part->end());
    return out;
}

// A group entry of `count` entries whose bytes are `inner`, its stream given, its fields as
// stated (the name's stored length `nameLength`, all else the group's own).
struct Group {
    Group(Bytes entries, std::uint32_t n) : inner(std::move(entries)), count(n) {}
    Bytes inner;
    std::uint32_t count;
    std::uint32_t codec = delta::kStreamZstd;
    std::uint32_t nameLength = 0;
    std::uint32_t newSize = 0;
    std::uint32_t raw = 0;  // 0: the inner bytes' size
    Bytes stream;           // empty: the inner bytes compressed in `codec`
    bool asColumns = true;  // false: the entries as they are, not as a group stores them
    Bytes entry() const {
        const Bytes stored = asColumns ? columnsOf(inner) : inner;
        const Bytes packed = !stream.empty()                     ? stream
                             : codec == delta::kStreamLzma2 ? lzma2Stream(stored)
                                                            : zstdFrame(stored);
        Bytes out;
        for (std::uint32_t word : {newSize, 0u, 0u, package::kKindGroup, nameLength}) le::append32(out, word);
        out.insert(out.end(), nameLength, 0);
        for (std::uint32_t word : {static_cast<std::uint32_t>(12 + packed.size()), count,
                                   raw ? raw : static_cast<std::uint32_t>(inner.size()), codec})
            le::append32(out, word);
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    }
};

// A package of the given top-level entries (each whole, a group as one).
Bytes packageOf(const std::vector<Bytes>& entries) {
    Bytes image = tableWriter().image();
    for (const Bytes& e : entries) image.insert(image.end(), e.begin(), e.end());
    le::put32(image.data() + package::kEntryCountOffset, static_cast<std::uint32_t>(entries.size()));
    return image;
}

Bytes checked(const std::string& name, const Bytes& content) {
    return entriesOf([&](PackageWriter& w) { w.addCheckedEntry(name, 0, 0, static_cast<std::uint32_t>(content.size()),
                                                              {{0, content}}, crcOf(content)); });
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes deltaEntry(const std::string& name) {
    return entriesOf([&](PackageWriter& w) { w.addDeltaEntry(name, static_cast<std::uint32_t>(kOld.size()), crcOf(kOld),
                                                            static_cast<std::uint32_t>(kNew.size()), delta_test::encode(kOld, kNew)); });
}

// One new file of `size` zero bytes stored whole: a group of it is `size` and some bytes decoded.
Bytes zeroFile(const std::string& name, std::size_t size) {
    const Bytes zeros(size, 0);
    return entriesOf([&](PackageWriter& w) { w.addNewFileEntry(name, zeros.data(), static_cast<std::uint32_t>(size)); });
}

}  // namespace

TEST(GroupEntry, RulesOfTheKind) {
    const Bytes two = join({checked("\\a", bytesOf("one")), checked("\\b", bytesOf("two"))});
    Group named{two, 2};
    named.nameLength = 3;
    Group sized{two, 2};
    sized.newSize = 1;
    Group noEntries{two, 0};
    Group tooMany{two, static_cast<std::uint32_t>(two.size() / 24 + 1)};
    Group past4MiB{two, 2};
    past4MiB.raw = (4u << 20) + 1;
    Group codec3{two, 2};
    codec3.codec = 3;
    Group damaged{two, 2};
    damaged.stream = zstdFrame(two);
    damaged.stream[0] ^= 0xFF;  // no frame
    Group shortRaw{two, 2};
    shortRaw.raw = static_cast<std::uint32_t>(two.size() + 1);
    Group oneOfTwo{two, 1};
    Group nested{Group{checked("\\a", bytesOf("one")), 1}.entry(), 1};
    Group badName{checked("\\a:b", bytesOf("one")), 1};
    Bytes headerOnly = Group{two, 2}.entry();
    headerOnly.resize(16 + 4 + 4 + 12);
    le::put32(headerOnly.data() + 20, 12);
    std::vector<Bytes> fiveFull;
    for (int i = 0; i < 5; ++i) {
        const Bytes file = zeroFile("\\z" + std::to_string(i), (4u << 20) - 64);
        fiveFull.push_back(Group{join({file}), 1}.entry());
    }
    // The 16 MiB of all groups: four of nearly 4 MiB pass, the fifth does not.
    std::size_t fifthAt = kFirstEntry;
    for (int i = 0; i < 4; ++i) fifthAt += fiveFull[i].size();
    // Names inside and outside a group compared as ever: the later entry, the group, is at fault.
    const Bytes clash = packageOf({checked("\\a", bytesOf("x")), Group{two, 2}.entry()});
    const std::size_t clashGroup = kFirstEntry + checked("\\a", bytesOf("x")).size() + 24;
    // A source an earlier entry inside a group replaced.
    const Bytes source = entriesOf([&](PackageWriter& w) { addSourceDelta(w, "\\moved", {}, "\\a", kOld, kNew); });
    const Bytes readsReplaced = packageOf({Group{join({checked("\\a", bytesOf("one")), source}), 2}.entry()});
    Group rows{two, 2};
    rows.asColumns = false;
    Group lzma{two, 2};
    lzma.codec = delta::kStreamLzma2;
    expectVerdicts({
        {"two entries in a group", packageOf({Group{two, 2}.entry()}), nullptr, 0},
        {"its stream LZMA2", packageOf({lzma.entry()}), nullptr, 0},
        {"a group between entries", packageOf({checked("\\x", bytesOf("1")), Group{two, 2}.entry(), checked("\\y", bytesOf("2"))}),
         nullptr, 0},
        {"four groups of 4 MiB", packageOf({fiveFull[0], fiveFull[1], fiveFull[2], fiveFull[3]}), nullptr, 0},
        {"a name", packageOf({named.entry()}), "group entry with a name", kFirstEntry + 16},
        {"a new size", packageOf({sized.entry()}), "group entry whose sizes or CRC are not 0", kFirstEntry},
        {"no stream", packageOf({headerOnly}), "group entry shorter than its 12-byte header and stream", kFirstEntry + 20},
        {"no entries", packageOf({noEntries.entry()}), "group entry count is not between 1 and its bytes / 24", kGroupPayload},
        {"more entries than bytes", packageOf({tooMany.entry()}), "group entry count is not between 1 and its bytes / 24",
         kGroupPayload},
        {"past 4 MiB", packageOf({past4MiB.entry()}), "group larger than 4 MiB decoded", kGroupPayload + 4},
        {"past 16 MiB together", packageOf(fiveFull), "groups larger than 16 MiB decoded together", fifthAt + 24 + 4},
        {"codec 3", packageOf({codec3.entry()}), "unknown codec of a group", kGroupPayload + 8},
        {"a damaged stream", packageOf({damaged.entry()}), "a stream does not decode (damaged compressed data)", kGroupPayload},
        {"a stream shorter than its raw size", packageOf({shortRaw.entry()}), "a stream ends before its raw size", kGroupPayload},
        {"one entry of two counted", packageOf({oneOfTwo.entry()}), "a group's columns do not fill its bytes", kGroupPayload},
        {"its entries as they are, not in columns", packageOf({rows.entry()}), "a group's columns do not fill its bytes",
         kGroupPayload},
        {"a group inside a group", packageOf({nested.entry()}), "a group inside a group", kGroupPayload},
        {"an inner entry's fault", packageOf({badName.entry()}), "entry name holds a colon or a drive letter", kGroupPayload},
        {"a name inside and outside", clash, "two entries name the same file (names equal without regard to case)", clashGroup},
        {"a source replaced inside the group", readsReplaced,
         "an entry reads a source that an earlier entry has already replaced or removed", kGroupPayload},
    });
}

TEST(GroupEntry, ItsEntriesStandAtItsPlaceAndAreReadFromItsBytes) {
    const Bytes inner = join({deltaEntry("\\d.bin"), checked("\\c.txt", bytesOf("checked"))});
    const Bytes image = packageOf({checked("\\first", bytesOf("1")), Group{inner, 2}.entry(), checked("\\last", bytesOf("2"))});
    for (const package::Depth depth : {package::Depth::whole, package::Depth::entries}) {
        package::MemoryBytes source(image.data(), image.size());
        package::Index index;
        ASSERT_TRUE(package::validate(source, &index, depth).valid);
        ASSERT_EQ(index.entryCount(), 4u);
        const char* names[] = {"\\first", "\\d.bin", "\\c.txt", "\\last"};
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(index.name(i), names[i]);
        EXPECT_EQ(index.entry(0).group, 0u);
        EXPECT_EQ(index.entry(1).group, 1u);
        EXPECT_EQ(index.entry(2).group, 1u);
        EXPECT_EQ(index.entry(3).group, 0u);
        EXPECT_EQ(index.entry(1).kind, package::kKindDelta);
        EXPECT_EQ(index.entry(1).newCrc, crcOf(kNew));
        // The deep check reads the delta inside the group from the group's bytes.
        EXPECT_EQ(package::checkStream(index.bytes(index.entry(1), source), index.entry(1)), nullptr);
        EXPECT_EQ(index.entry(1).placeOf(index.entry(1).deltaStart()), kFirstEntry + checked("\\first", bytesOf("1")).size() + 24);
    }
}

TEST(GroupEntry, ADamagedStreamInsideIsTheGroupsFaultAtEitherDepth) {
    Bytes inner = deltaEntry("\\d.bin");
    for (std::size_t i = inner.size() - 40; i < inner.size(); i += 3) inner[i] ^= 0xA5;
    const Bytes image = packageOf({Group{inner, 1}.entry()});
    const package::Verdict whole = package::validate(image.data(), image.size());
    ASSERT_FALSE(whole.valid);
    EXPECT_EQ(whole.offset, kGroupPayload);
    // Left to the check beside the run, which names the same fault at the same place.
    package::MemoryBytes bytes(image.data(), image.size());
    package::Index index;
    ASSERT_TRUE(package::validate(bytes, &index, package::Depth::entries).valid);
    PackageCheckThread check(bytes, index, false, 0);
    while (check.state() == PackageCheckThread::State::running) std::this_thread::yield();
    ASSERT_EQ(check.state(), PackageCheckThread::State::failed);
    EXPECT_STREQ(check.fault(), whole.rule);
    EXPECT_EQ(check.faultOffset(), kGroupPayload);
}

class GroupRunTest : public EngineTest {};

TEST_F(GroupRunTest, EntriesInsideAndOutsideAGroupAreAllWritten) {
    writeFile("d.bin", kOld);
    writeFile("gone.txt", bytesOf("to remove"));
    writeFile("outside.txt", bytesOf("old outside"));
    const Bytes inner = join({deltaEntry("\\d.bin"), checked("\\sub\\c.txt", bytesOf("new in a group")),
                              entriesOf([&](PackageWriter& w) { addRemoval(w, "\\gone.txt", bytesOf("to remove")); })});
    const Bytes outside = entriesOf([&](PackageWriter& w) { addDiff(w, "\\outside.txt", bytesOf("old outside"), bytesOf("new outside")); });
    start(packageOf({outside, Group{inner, 3}.entry()}));
    ASSERT_TRUE(patch->check(root.c_str()));
    runToEnd();
    EXPECT_EQ(patch->getProcess(), 4);  // finished
    EXPECT_TRUE(host.boxes.empty());  // no question, no fault
    EXPECT_EQ(readTree(), (Tree{{"d.bin", kNew}, {"outside.txt", bytesOf("new outside")}, {"sub/", {}},
                                {"sub/c.txt", bytesOf("new in a group")}}));
}
