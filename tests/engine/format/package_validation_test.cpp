// package::validate: packages that keep every rule pass; each broken rule is refused with
// the offset where it was found, and nothing outside the image is read.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "check/package_validation.h"
#include "engine_fixture.h"

namespace {

using package::PackageWriter;
using package::Record;

// kFirstEntry is computed from the lengths of the key and the value name, so both must be defined
// before it; changing one moves the expected offsets along with it.
const std::string kTitle = "Title";
const std::string kKey = "SOFTWARE\\Game";
const std::string kValue = "Path";
// Where the first entry begins for the strings above.
const std::size_t kFirstEntry = 132 + 4 + kKey.size() + 1 + 4 + kValue.size() + 1;

PackageWriter writer() { return PackageWriter(kTitle, kKey, kValue); }

// Stores the sizes, name and payload as given, even where they contradict each other, so that a
// broken rule can be built; the original CRC is 0.
Bytes withEntry(std::uint32_t newSize, std::uint32_t origSize, const std::string& name, const Bytes& payload) {
    PackageWriter w = writer();
    w.addRawEntry(newSize, origSize, 0, name, payload);
    return w.image();
}

Bytes withRecords(std::uint32_t newSize, std::uint32_t origSize, const std::vector<Record>& records) {
    return withEntry(newSize, origSize, "\\f", PackageWriter::encodeRecords(records));
}

// An entry of the checked kind: `records`, then 4 bytes of new CRC unless `crcBytes` says fewer.
Bytes withChecked(std::uint32_t newSize, std::uint32_t origSize, const std::vector<Record>& records,
                  std::size_t crcBytes = 4) {
    Bytes payload = PackageWriter::encodeRecords(records);
    // The CRC bytes are 0 and do not match the contents. The valid checked case passes all the
    // same: validation wants the 4 bytes to be there and does not compare them with the records.
    payload.insert(payload.end(), crcBytes, 0);
    Bytes b = withEntry(newSize, origSize, "\\f", payload);
    // addRawEntry takes no kind, so the fourth header word, 12 bytes into the entry, is replaced
    // in the finished image.
    le::put32(b.data() + kFirstEntry + 12, package::kKindChecked);
    return b;
}

struct Case {
    const char* what;
    // Being a function, it builds its package only when its turn in the table comes, so the large
    // ones are not all held in memory at once.
    std::function<Bytes()> make;
    const char* rule;  // nullptr: valid
    std::size_t offset;
};

// The index of a valid package against a walk over the whole image, field by field.
void expectIndexAsStored(const Bytes& image, const package::Index& index, const char* what) {
    // The walk follows the lengths in the image without bounds checks, so it may be used only on a
    // package that validate has accepted, as validateExactly does.
    SCOPED_TRACE(what);
    const unsigned char* at = image.data() + 132;
    // A string is a 4-byte length, which counts the NUL, and then its text. With the key
    // SOFTWARE\Game and the value name Path, `at` goes from 132 to 150 and on to 159.
    at += 4 + le::u32(at);
    at += 4 + le::u32(at);
    EXPECT_EQ(index.entriesPos(), static_cast<std::size_t>(at - image.data()));
    // ASSERT leaves the function at a wrong count, before the loop asks the index for entries it
    // may not have.
    ASSERT_EQ(index.entryCount(), le::u32(image.data() + 128));
    EXPECT_STREQ(index.title(), reinterpret_cast<const char*>(image.data()));
    EXPECT_STREQ(index.regKey(), reinterpret_cast<const char*>(image.data() + 136));
    for (std::uint32_t i = 0; i < index.entryCount(); ++i) {
        const package::Entry& e = index.entry(i);
        EXPECT_EQ(e.offset, static_cast<std::size_t>(at - image.data()));
        EXPECT_EQ(e.newSize, le::u32(at));
        EXPECT_EQ(e.origSize, le::u32(at + 4));
        EXPECT_EQ(e.origCrc, le::u32(at + 8));
        EXPECT_EQ(e.kind, le::u32(at + 12));
        EXPECT_EQ(e.nameLength, le::u32(at + 16));
        EXPECT_STREQ(index.name(i), reinterpret_cast<const char*>(at + 20));
        at += 20 + e.nameLength;
        EXPECT_EQ(e.payloadSize, le::u32(at));
        at += 4;
        EXPECT_EQ(e.payloadStart, static_cast<std::size_t>(at - image.data()));
        std::uint32_t records = 0;
        const bool checked = e.kind == package::kKindChecked;
        // A new file of the classic kind is left out, since its payload is its contents and would
        // be misread as records. A record is a 4-byte data length, a 4-byte offset and the data,
        // so the step is 8 plus the length. The last 4 bytes of a checked payload are the new CRC
        // and end the walk early.
        if ((!e.isNewFile() && e.kind == package::kKindClassic) || checked)
            for (std::uint32_t r = 0; r < e.payloadSize - (checked ? 4 : 0); r += 8 + le::u32(at + r)) ++records;
        EXPECT_EQ(e.recordCount, records);
        EXPECT_EQ(e.hasNewCrc, e.kind == package::kKindDelta || checked);
        at += e.payloadSize;
    }
    // The walk has to stop exactly at the image's end, which shows that the entry count and the
    // payload sizes account for the whole package.
    EXPECT_EQ(at, image.data() + image.size());
}

// A copy of exactly `image.size()` bytes on the heap, so that a read past it is caught by
// the sanitizers; a valid package's index is checked against the image.
package::Verdict validateExactly(const Bytes& image, const char* what = "") {
    // An empty image still gets one allocated byte, while validate is told the true size of 0.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[image.size() ? image.size() : 1]);
    std::copy(image.begin(), image.end(), copy.get());
    package::Index index;
    const package::Verdict verdict = package::validate(copy.get(), image.size(), &index);
    if (verdict.valid) expectIndexAsStored(image, index, what);
    return verdict;
}

// Records of one byte each, laid from the end of a growing file back to its old size: all
// of them out of order, more than the validator keeps at once.
Bytes descendingRecords(std::uint32_t count, bool gapAtTheEnd) {
    // With a count of 3 the records lie at offsets 4, 3 and 2 of a file growing from 2 bytes to 5.
    // With the gap, the record at 4 is missing and the file's last byte is covered by nothing.
    std::vector<Record> records;
    const std::uint32_t origSize = 2;
    for (std::uint32_t k = count; k > 0; --k)
        if (!(gapAtTheEnd && k == count)) records.push_back({origSize + k - 1, bytesOf("r")});
    return withRecords(origSize + count, origSize, records);
}

TEST(PackageValidation, EachRuleIsChecked) {
    // With the fixed strings the first entry begins at 159, so its name length lies at 175, its
    // payload size at 182 and its payload at 186. An entry named \f with one byte of payload takes
    // 28 bytes in all, which is the 28 in the offsets below.
    const std::size_t nameAt = kFirstEntry + 16;
    const std::size_t payloadSizeAt = nameAt + 4 + 3;  // name "\f"
    const std::size_t recordsAt = payloadSizeAt + 4;
    // A record ends at its offset plus its length: 3 + 2 passes a new size of 4. From offset
    // 0xFFFFFFFF the same 2 bytes would end at 1 in 32-bit arithmetic and seem to fit, hence a
    // case of its own. A record without data writes nothing, so its offset may be 11 in a file of
    // 4 bytes. Bytes past the old size must come from records: growing from 2 to 6 with records
    // over bytes 2, 3 and 5 leaves byte 4 open.
    const std::vector<Case> cases = {
        {"no entries", [] { return writer().image(); }, nullptr, 0},
        {"127-character title and key",
         [] { return PackageWriter(std::string(127, 'T'), std::string(127, 'K'), std::string(31, 'V')).image(); },
         nullptr, 0},
        {"new-file entry", [] { return withEntry(3, 0, "\\dir\\f.txt", bytesOf("abc")); }, nullptr, 0},
        {"zero-length record beyond newSize", [] { return withRecords(4, 4, {{1, bytesOf("x")}, {11, {}}}); },
         nullptr, 0},
        {"growing file covered out of order",
         [] { return withRecords(6, 2, {{4, bytesOf("cd")}, {2, bytesOf("ab")}}); }, nullptr, 0},
        {"shrinking file without records", [] { return withRecords(1, 9, {}); }, nullptr, 0},

        {"shorter than the header", [] { return Bytes(131, 0); }, "package shorter than its 132-byte header", 0},
        {"title without NUL",
         [] {
             Bytes b = writer().image();
             // Fills just the 128 title bytes; the entry count behind them stays as it was, so the
             // missing NUL is the only fault.
             std::fill(b.begin(), b.begin() + 128, 'T');
             return b;
         },
         "title does not end in a NUL inside its 128-byte area", 0},
        {"key longer than 128", [] { return PackageWriter(kTitle, std::string(128, 'K'), kValue).image(); },
         "registry key longer than its 128-byte buffer", 132},
        {"value name longer than 32", [] { return PackageWriter(kTitle, kKey, std::string(32, 'V')).image(); },
         "registry value name longer than its 32-byte buffer", 132 + 4 + kKey.size() + 1},
        {"key without NUL",
         [] {
             Bytes b = writer().image();
             // The byte at 149 is the key's NUL. The stated length stays 14, so the string fits
             // the package but does not end as it must; the fault is placed at its length word.
             b[132 + 4 + kKey.size()] = 'x';
             return b;
         },
         "string does not end in its NUL", 132},
        {"key runs past the end", [] {
             Bytes b = writer().image();
             b.resize(140);
             return b;
         },
         "string runs past the end of the package", 132},
        {"count larger than the entries",
         [] {
             Bytes b = withEntry(1, 0, "\\f", bytesOf("x"));
             // Two entries need at least 48 bytes, 24 each for header words, name length and
             // payload size, but only 28 follow the strings.
             le::put32(b.data() + 128, 2);
             return b;
         },
         "entry count larger than the package can hold", 128},
        {"count of 2^32-1",
         [] {
             Bytes b = writer().image();
             le::put32(b.data() + 128, 0xFFFFFFFFu);
             return b;
         },
         "entry count larger than the package can hold", 128},
        {"count of 2 with one entry and 24 spare bytes",
         [] {
             Bytes b = withEntry(1, 0, "\\f", bytesOf("x"));
             // With 24 more bytes a count of 2 is possible, so the validator goes on to the second
             // entry. It reads zeros there, and the name length of 0 is the fault, 16 bytes into
             // an entry that begins 28 after the first.
             b.insert(b.end(), 24, 0);
             le::put32(b.data() + 128, 2);
             return b;
         },
         "entry name is empty", kFirstEntry + 28 + 16},
        {"count smaller than the entries",
         [] {
             Bytes b = withEntry(1, 0, "\\f", bytesOf("x"));
             b.push_back(0);
             return b;
         },
         "bytes after the last entry (entry count too small)", kFirstEntry + 28},
        {"name longer than 512", [] { return withEntry(0, 0, "\\" + std::string(511, 'n'), {}); },
         "entry name longer than its 512-byte buffer", nameAt},
        {"payload past the end",
         [] {
             Bytes b = withEntry(1, 0, "\\f", bytesOf("x"));
             // The payload size still says 1, so the fault is reported at that field and not at
             // the missing byte.
             b.pop_back();
             return b;
         },
         "payload runs past the end of the package", payloadSizeAt},
        {"new file whose payload differs from newSize", [] { return withEntry(2, 0, "\\f", bytesOf("x")); },
         "new-file entry whose payload size differs from its new size", payloadSizeAt},
        {"partial record header", [] { return withEntry(4, 4, "\\f", Bytes(7, 0)); },
         "partial record header at the end of a payload", recordsAt},
        {"record data past its payload",
         [] {
             Bytes payload = PackageWriter::encodeRecords({{0, bytesOf("ab")}});
             // The byte is cut before the entry is built, so the entry's own payload size is right
             // and the fault lies inside: the record states 2 bytes of data and has 1.
             payload.pop_back();
             return withEntry(4, 4, "\\f", payload);
         },
         "record data runs past the end of its payload", recordsAt},
        {"record beyond newSize", [] { return withRecords(4, 4, {{3, bytesOf("ab")}}); },
         "record reaches beyond the new file's size", recordsAt},
        {"record offset wrapping around",
         [] { return withRecords(4, 4, {{0xFFFFFFFFu, bytesOf("ab")}}); },
         "record reaches beyond the new file's size", recordsAt},
        {"growing tail not covered", [] { return withRecords(6, 2, {{2, bytesOf("ab")}, {5, bytesOf("c")}}); },
         "records do not cover the tail of a growing file", kFirstEntry},
        {"growing without records", [] { return withRecords(3, 2, {}); },
         "records do not cover the tail of a growing file", kFirstEntry},
        {"checked entry", [] { return withChecked(4, 2, {{0, bytesOf("abcd")}}); }, nullptr, 0},
        {"checked entry shorter than its new CRC", [] { return withChecked(4, 4, {}, 3); },
         "checked entry whose payload is shorter than its 4-byte new CRC", payloadSizeAt},
        {"checked record beyond newSize", [] { return withChecked(4, 4, {{3, bytesOf("ab")}}); },
         "record reaches beyond the new file's size", recordsAt},
        {"checked growing tail not covered", [] { return withChecked(6, 2, {{2, bytesOf("ab")}}); },
         "records do not cover the tail of a growing file", kFirstEntry},
        {"checked file new in the update without records", [] { return withChecked(3, 0, {}); },
         "records do not cover the tail of a growing file", kFirstEntry},
        {"growing file covered backwards by more records than are kept at once",
         [] { return descendingRecords(150000, false); }, nullptr, 0},
        {"the same with the last byte left out", [] { return descendingRecords(150000, true); },
         "records do not cover the tail of a growing file", kFirstEntry},
    };
    for (const Case& c : cases) {
        const package::Verdict verdict = validateExactly(c.make(), c.what);
        if (!c.rule) {
            EXPECT_TRUE(verdict.valid) << c.what << ": " << (verdict.rule ? verdict.rule : "");
            continue;
        }
        EXPECT_FALSE(verdict.valid) << c.what;
        // EXPECT_STREQ takes null pointers, so a package passed by mistake fails the comparison
        // and the loop still goes through the rest of the table.
        EXPECT_STREQ(verdict.rule, c.rule) << c.what;
        EXPECT_EQ(verdict.offset, c.offset) << c.what;
    }
}

TEST(PackageValidation, NamesStayInsideTheGameFolder) {
    // Near misses that must stay allowed: CONIN lacks the $ of the device name, conout$x goes on
    // after it, the temporary suffix counts only at the end of a name, and a leading dot makes no
    // relative component. The bytes from CF on are Cyrillic letters in Windows-1251.
    const char* accepted[] = {"\\a", "\\Data\\Maps\\level 1.map", "\\.hidden", "\\a.b.c", "\\x.~pt.bak", "\\console\\x",
                              "\\\xCF\xF0\xE8\xE2\xE5\xF2.txt", "\\CONIN", "\\conout$x", "\\x.~pts"};
    for (const char* name : accepted) EXPECT_EQ(package::nameFault(name, std::strlen(name)), nullptr) << name;

    // One fault is expected per name even where several apply: \a/../b is refused for its slash
    // and not for its dots. In \.. \b the component ends in a blank, so it is not exactly two dots
    // and falls under the rule on endings. The temporary suffix and the device names are matched
    // in either case of their letters.
    const struct {
        std::string name;
        const char* fault;
    } refused[] = {
        {"", "entry name is empty"},
        {"a\\b", "entry name does not begin with a backslash"},
        {"\\..\\evil.exe", "entry name has a \".\" or \"..\" component"},
        {"\\a\\..\\..\\b", "entry name has a \".\" or \"..\" component"},
        {"\\a\\.\\b", "entry name has a \".\" or \"..\" component"},
        {"\\a\\", "entry name has an empty folder or file name"},
        {"\\\\server\\share", "entry name has an empty folder or file name"},
        {"\\C:\\Windows\\x", "entry name holds a colon or a drive letter"},
        {"\\file:stream", "entry name holds a colon or a drive letter"},
        {"\\a/../b", "entry name holds a forward slash"},
        {"\\.. \\b", "entry name has a component ending in a dot or a blank"},
        {"\\a...\\b", "entry name has a component ending in a dot or a blank"},
        {"\\NUL", "entry name is a Windows device name"},
        {"\\sub\\com1.txt", "entry name is a Windows device name"},
        {"\\a?b", "entry name holds a character Windows forbids in names"},
        {"\\a\tb", "entry name holds a control character"},
        {"\\data\\x.~pt", "entry name ends in the installer's temporary suffix .~pt"},
        {"\\data\\x.~PT", "entry name ends in the installer's temporary suffix .~pt"},
        {"\\x.~Pt", "entry name ends in the installer's temporary suffix .~pt"},
        {"\\CONIN$", "entry name is a Windows device name"},
        {"\\sub\\conout$.txt", "entry name is a Windows device name"},
        {"\\CoNoUt$", "entry name is a Windows device name"},
    };
    for (const auto& r : refused)
        EXPECT_STREQ(package::nameFault(r.name.data(), r.name.size()), r.fault) << r.name;
}

// Windows opens the device for a name whose part before the first dot, less the blanks that
// end it, is a device name; COM0 and LPT0 are reserved too. Windows-1251's B9, B2 and B3 are
// No, I and i, not the superscript digits of COM\u00B9: those names are files.
TEST(PackageValidation, DeviceNamesWhateverStandsBeforeTheExtension) {
    // The names that pass show where the rule ends: a blank in front is not cut off, COM .txt has
    // no digit, COM10 has one too many, and CON_ and CONx are other words. What stands between
    // later dots does not matter: \con. . .txt is judged by con.
    const struct {
        const char* name;
        bool device;
    } cases[] = {
        {"\\CON .txt", true},       {"\\NUL .dat", true},      {"\\COM1 .x", true},
        {"\\LPT1 .log", true},      {"\\AUX .a", true},        {"\\PRN .b", true},
        {"\\CONIN$ .x", true},      {"\\CONOUT$   .x", true},  {"\\con. .txt", true},
        {"\\con. . .txt", true},    {"\\Nul  ..dat", true},    {"\\d\\com9 . x\\f", true},
        {"\\COM0", true},           {"\\lpt0.txt", true},      {"\\COM0 .x", true},
        {"\\CON", true},            {"\\aux.tar.gz", true},
        {"\\ CON.txt", false},      {"\\CON_.txt", false},     {"\\CONx .txt", false},
        {"\\COM10", false},         {"\\COM .txt", false},     {"\\LPT\xB9.txt", false},
        {"\\COM\xB2", false},      {"\\COM\xB3 .x", false},  {"\\CLOCK$", false},
        {"\\a CON.txt", false},     {"\\CONIN$x .txt", false},
    };
    for (const auto& c : cases) {
        const std::size_t length = std::strlen(c.name);
        EXPECT_STREQ(package::nameFault(c.name, length), c.device ? "entry name is a Windows device name" : nullptr)
            << c.name;
        // Source names go through a check with a message of its own, which must agree with the
        // check of entry names on each of these.
        EXPECT_STREQ(package::sourceNameFault(c.name, length), c.device ? "source name is a Windows device name" : nullptr)
            << c.name;
        // The whole package: one entry of that name.
        PackageWriter w = writer();
        // Sizes of 0 and no payload make an otherwise valid entry, so the verdict depends on the
        // name alone.
        w.addRawEntry(0, 0, 0, c.name, {});
        const package::Verdict verdict = validateExactly(w.image());
        EXPECT_EQ(verdict.valid, !c.device) << c.name;
    }
}

TEST(PackageValidation, TwoEntriesForOnePlaceAreRefused) {
    const char* const kSame = "two entries name the same file (names equal without regard to case)";
    const char* const kFolder = "an entry's name is a folder of another entry's file";
    // The valid rows guard against folding too much: [ and {, like @ and the backtick, lie 0x20
    // apart as the two cases of a Latin letter do, but are not letters. The pairs that must clash
    // lie at different distances, 0x20 for CF and EF, 0x10 for A8 and B8, 15 for A5 and B4, 1 for
    // A1 and A2, so no single offset folds them.
    const struct {
        const char* what;
        std::vector<std::string> names;
        const char* rule;  // nullptr: valid
        std::size_t clashing;  // index of the later entry of the pair
    } cases[] = {
        {"distinct names", {"\\a", "\\ab", "\\a.b", "\\a!x", "\\b\\a", "\\Data\\x", "\\DATA\\y", "\\[", "\\{"},
         nullptr, 0},
        {"punctuation is not folded", {"\\\x96", "\\\x86", "\\\xB9", "\\@", "\\`"}, nullptr, 0},
        {"the same name twice", {"\\x", "\\a.dat", "\\a.dat"}, kSame, 2},
        {"Latin letters", {"\\a.dat", "\\b", "\\A.DAT"}, kSame, 2},
        {"Cyrillic letters", {"\\\xCF\xF0\xE8\xE2\xE5\xF2", "\\\xEF\xF0\xE8\xE2\xE5\xF2"}, kSame, 1},
        {"Yo", {"\\\xA8\\f", "\\\xB8\\F"}, kSame, 1},
        {"Lje", {"\\\x8A", "\\\x9A"}, kSame, 1},
        {"Ghe with upturn", {"\\\xA5", "\\\xB4"}, kSame, 1},
        {"Short U", {"\\\xA1", "\\\xA2"}, kSame, 1},
        {"Dje", {"\\\x80", "\\\x90"}, kSame, 1},
        {"a file and a file inside it", {"\\a", "\\a\\b"}, kFolder, 1},
        {"inside it, stored first, other case", {"\\A\\b\\c", "\\x", "\\a\\B"}, kFolder, 2},
        {"a name sorting between them", {"\\a", "\\a!x", "\\a\\b"}, kFolder, 2},
    };
    // The row with \a!x matters to a check that sorts the names: ! (0x21) comes before the
    // backslash (0x5C), so \a!x stands between \a and \a\b, and comparing neighbours in that order
    // would miss the pair.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackageWriter w = writer();
        std::vector<std::size_t> nameAt;
        // Follows the writer to know where each entry lies: 16 header bytes, 4 of name length, the
        // name and its NUL, 4 of payload size and no payload. After \x at 159 the next entry
        // begins at 186.
        std::size_t at = kFirstEntry;
        for (const std::string& name : c.names) {
            w.addRawEntry(0, 0, 0, name, {});
            nameAt.push_back(at + 16);
            at += 16 + 4 + name.size() + 1 + 4;
        }
        const package::Verdict verdict = validateExactly(w.image());
        if (!c.rule) {
            EXPECT_TRUE(verdict.valid) << verdict.rule;
            continue;
        }
        EXPECT_FALSE(verdict.valid);
        EXPECT_STREQ(verdict.rule, c.rule);
        // The fault belongs to the entry stored later, even when that one is the outer name, as
        // where \a\B follows \A\b\c.
        EXPECT_EQ(verdict.offset, nameAt[c.clashing]);
    }
}

TEST(PackageValidation, NameIsCheckedUpToItsFirstNul) {
    // The engine uses the text up to the first NUL: "\" alone would name the folder itself.
    const Bytes image = withEntry(0, 0, std::string("\\\0evil", 6), {});
    const package::Verdict verdict = validateExactly(image);
    EXPECT_FALSE(verdict.valid);
    // The stored name still ends in a NUL, so the string itself is well formed. The text before
    // the first NUL is a lone backslash, with an empty component behind it.
    EXPECT_STREQ(verdict.rule, "entry name has an empty folder or file name");
}

TEST(PackageValidation, EveryTruncationOfAValidPackageIsRefused) {
    PackageWriter w = writer();
    // The records cover byte 0 and bytes 3 to 5, so the tail from byte 4 on is complete. Together
    // with the new file this gives cuts inside record headers, record data, names and plain
    // contents.
    w.addRawEntry(6, 4, 0, "\\a", PackageWriter::encodeRecords({{0, bytesOf("x")}, {3, bytesOf("yzw")}}));
    w.addNewFileEntry("\\b", reinterpret_cast<const unsigned char*>("abc"), 3);
    const Bytes image = w.image();
    // Without this the loop would prove nothing, since a package that is faulty anyway could be
    // refused at any length.
    ASSERT_TRUE(validateExactly(image).valid);
    // Runs from 0 bytes to one short of the whole. A cut exactly between the two entries has to be
    // caught too: what is left reads well, but the count still says 2.
    for (std::size_t size = 0; size < image.size(); ++size)
        EXPECT_FALSE(validateExactly(Bytes(image.begin(), image.begin() + static_cast<long>(size))).valid) << size;
}

TEST(PackageValidation, TheIndexHoldsEachEntryAsStored) {
    PackageWriter w = writer();
    // The second record has no data and still counts as a record; the payload is 8 + 1 and 8 + 0,
    // so 17 bytes.
    w.addRawEntry(2, 2, 7, "\\a", PackageWriter::encodeRecords({{0, bytesOf("x")}, {1, {}}}));
    w.addNewFileEntry("\\b", reinterpret_cast<const unsigned char*>("abc"), 3);
    const Bytes image = w.image();
    package::Index index;
    ASSERT_TRUE(package::validate(image.data(), image.size(), &index).valid);
    EXPECT_STREQ(index.title(), "Title");
    EXPECT_STREQ(index.regKey(), "SOFTWARE\\Game");
    EXPECT_STREQ(index.regValue(), "Path");
    ASSERT_EQ(index.entryCount(), 2u);
    EXPECT_EQ(index.entriesPos(), kFirstEntry);
    EXPECT_STREQ(index.name(0), "\\a");
    EXPECT_EQ(index.entry(0).offset, kFirstEntry);
    EXPECT_EQ(index.entry(0).nameLength, 3u);
    // That is 186; with its 17 bytes the payload ends at 203, where the second entry must begin.
    EXPECT_EQ(index.entry(0).payloadStart, kFirstEntry + 16 + 4 + 3 + 4);
    EXPECT_EQ(index.entry(0).payloadSize, 8u + 1 + 8);
    EXPECT_EQ(index.entry(0).recordCount, 2u);
    EXPECT_EQ(index.entry(0).origCrc, 7u);
    EXPECT_FALSE(index.entry(0).hasNewCrc);
    EXPECT_STREQ(index.name(1), "\\b");
    EXPECT_EQ(index.entry(1).offset, index.entry(0).payloadEnd());
    EXPECT_TRUE(index.entry(1).isNewFile());
    EXPECT_EQ(index.entry(1).payloadSize, 3u);
    // The second payload begins at 230, and its 3 bytes end the image at 233.
    EXPECT_EQ(index.entry(1).payloadEnd(), image.size());
    // A refused package leaves nothing behind in the index.
    ASSERT_FALSE(package::validate(image.data(), image.size() - 1, &index).valid);
    // The index held two entries from the first call, so a count of 0 shows that the refusal
    // cleared it.
    EXPECT_EQ(index.entryCount(), 0u);
}

// Packages built in one allocation of their final size, so that nothing freed on the way is
// left in the heap for the validator to reuse under a limit.
Bytes reserved(std::size_t size, std::uint32_t entries) {
    // `size` is the number of bytes the caller will append and `entries` the count it promises to
    // fill. Appending more would make the vector grow and leave its old block in the heap.
    Bytes image = writer().image();
    le::put32(image.data() + 128, entries);
    Bytes whole;
    whole.reserve(image.size() + size);
    whole.insert(whole.end(), image.begin(), image.end());
    return whole;
}

// As descendingRecords, for the limit test.
Bytes manyDescendingRecords(std::uint32_t count) {
    const std::uint32_t origSize = 2;
    const std::size_t payload = std::size_t{count} * 9;
    Bytes image = reserved(16 + 4 + 3 + 4 + payload, 1);
    // New size, original size, CRC, kind and name length; the 3 is \f with its NUL.
    for (const std::uint32_t word : {origSize + count, origSize, 0u, 0u, 3u}) le::append32(image, word);
    image.insert(image.end(), {'\\', 'f', 0});
    le::append32(image, static_cast<std::uint32_t>(payload));
    // The length word comes before the offset. For a million records the offsets run from 1000001
    // down to 2, so the tail is covered in full although no record continues the one before it.
    for (std::uint32_t k = count; k > 0; --k) {
        le::append32(image, 1);
        le::append32(image, origSize + k - 1);
        image.push_back('r');
    }
    return image;
}

Bytes manyEmptyNewFiles(std::uint32_t count) {
    Bytes image = reserved(std::size_t{count} * (16 + 4 + 10 + 4), count);
    // The rest of the array is zero, so the last of the 10 bytes is the NUL; the 8 between take
    // the digits.
    char name[10] = "\\";
    for (std::uint32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 4; ++k) le::append32(image, 0);
        // Writes i in decimal from the right with leading zeros: 42 gives \00000042. The names
        // stay distinct for counts up to 100000000, so the rule on equal names cannot answer in
        // place of the memory limit.
        for (std::uint32_t k = 8, left = i; k > 0; --k, left /= 10) name[k] = static_cast<char>('0' + left % 10);
        le::append32(image, sizeof name);
        image.insert(image.end(), name, name + sizeof name);
        le::append32(image, 0);
    }
    return image;
}

// Validates `image` with the address space allowed to grow by `headroom` bytes only, then
// exits: 0 valid, 1 refused for a rule, 2 refused for want of memory.
[[noreturn]] void validateUnderLimit(const Bytes& image, std::size_t headroom) {
    long pages = 0;
    // The first number in statm is the process's address space in pages. The image is already
    // built at this point and so is part of that base, which leaves the headroom to the
    // validation.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    // Code 3 stands for a limit that could not be set, so a failed setup is not mistaken for a
    // verdict.
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) ::_exit(3);
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit bound{limit, limit};
    // Once this succeeds, an allocation that would pass the limit fails, and validate has to turn
    // that into a verdict whose rule mentions memory; an exception leaving it would end the
    // process with another code.
    if (::setrlimit(RLIMIT_AS, &bound) != 0) ::_exit(3);
    package::Index index;
    const package::Verdict verdict = package::validate(image.data(), image.size(), &index);
    // _exit skips destructors and exit handlers, so nothing that runs after the verdict can change
    // the exit code.
    if (verdict.valid) ::_exit(0);
    ::_exit(std::strstr(verdict.rule, "memory") ? 2 : 1);
}

// Each in a fresh process (the death tests' own), whose heap holds nothing left over.
class ValidatorUnderLimit : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // A skip in SetUp keeps the body of the test from running.
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
        // In this style the child runs the test program anew up to the death test and does not go
        // on from a copy of the parent, so the image is built and validated in a fresh heap.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// The answer must stay exact with little memory: 12 MiB come to about 12 bytes a record, and the
// package is valid, hence exit code 0.
TEST_F(ValidatorUnderLimit, RecordsOutOfOrderTakeBoundedMemory) {
    // A million records out of order: memory for them all would not fit the headroom.
    EXPECT_EXIT(validateUnderLimit(manyDescendingRecords(1000000), 12u << 20), testing::ExitedWithCode(0), "");
}

// Exit code 2 and not 1: the refusal has to come from want of memory and not from a rule of the
// format. The headroom comes to about 8 bytes an entry.
TEST_F(ValidatorUnderLimit, TooManyEntriesForTheMemoryAreAVerdict) {
    // A million entries, whose index cannot fit 8 MiB: refused, not aborted.
    EXPECT_EXIT(validateUnderLimit(manyEmptyNewFiles(1000000), 8u << 20), testing::ExitedWithCode(2), "");
}

}  // namespace
