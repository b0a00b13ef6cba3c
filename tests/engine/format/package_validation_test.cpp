// package::validate: packages that keep every rule pass; each broken rule is refused with
// the offset where it was found, and nothing outside the image is read.
#include <cstring>
#include <functional>

#include "engine_fixture.h"

namespace {

using package::PackageWriter;
using package::Record;

const std::string kTitle = "Title";
const std::string kKey = "SOFTWARE\\Game";
const std::string kValue = "Path";
// Where the first entry begins for the strings above.
const std::size_t kFirstEntry = 132 + 4 + kKey.size() + 1 + 4 + kValue.size() + 1;

PackageWriter writer() { return PackageWriter(kTitle, kKey, kValue); }

Bytes withEntry(std::uint32_t newSize, std::uint32_t origSize, const std::string& name, const Bytes& payload) {
    PackageWriter w = writer();
    w.addRawEntry(newSize, origSize, 0, name, payload);
    return w.image();
}

Bytes withRecords(std::uint32_t newSize, std::uint32_t origSize, const std::vector<Record>& records) {
    return withEntry(newSize, origSize, "\\f", PackageWriter::encodeRecords(records));
}

struct Case {
    const char* what;
    std::function<Bytes()> make;
    const char* rule;  // nullptr: valid
    std::size_t offset;
};

// A copy of exactly `image.size()` bytes on the heap, so that a read past it is caught by
// the sanitizers.
package::Verdict validateExactly(const Bytes& image) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[image.size() ? image.size() : 1]);
    std::copy(image.begin(), image.end(), copy.get());
    return package::validate(copy.get(), image.size());
}

TEST(PackageValidation, EachRuleIsChecked) {
    const std::size_t nameAt = kFirstEntry + 16;
    const std::size_t payloadSizeAt = nameAt + 4 + 3;  // name "\f"
    const std::size_t recordsAt = payloadSizeAt + 4;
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
    };
    for (const Case& c : cases) {
        const package::Verdict verdict = validateExactly(c.make());
        if (!c.rule) {
            EXPECT_TRUE(verdict.valid) << c.what << ": " << (verdict.rule ? verdict.rule : "");
            continue;
        }
        EXPECT_FALSE(verdict.valid) << c.what;
        EXPECT_STREQ(verdict.rule, c.rule) << c.what;
        EXPECT_EQ(verdict.offset, c.offset) << c.what;
    }
}

TEST(PackageValidation, NamesStayInsideTheGameFolder) {
    const char* accepted[] = {"\\a", "\\Data\\Maps\\level 1.map", "\\.hidden", "\\a.b.c", "\\x.~pt.bak", "\\console\\x", "\\COM0",
                              "\\\xCF\xF0\xE8\xE2\xE5\xF2.txt", "\\CONIN", "\\conout$x", "\\x.~pts"};
    for (const char* name : accepted) EXPECT_EQ(package::nameFault(name, std::strlen(name)), nullptr) << name;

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

TEST(PackageValidation, TwoEntriesForOnePlaceAreRefused) {
    const char* const kSame = "two entries name the same file (names equal without regard to case)";
    const char* const kFolder = "an entry's name is a folder of another entry's file";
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackageWriter w = writer();
        std::vector<std::size_t> nameAt;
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
        EXPECT_EQ(verdict.offset, nameAt[c.clashing]);
    }
}

TEST(PackageValidation, NameIsCheckedUpToItsFirstNul) {
    // The engine uses the text up to the first NUL: "\" alone would name the folder itself.
    const Bytes image = withEntry(0, 0, std::string("\\\0evil", 6), {});
    const package::Verdict verdict = validateExactly(image);
    EXPECT_FALSE(verdict.valid);
    EXPECT_STREQ(verdict.rule, "entry name has an empty folder or file name");
}

TEST(PackageValidation, EveryTruncationOfAValidPackageIsRefused) {
    PackageWriter w = writer();
    w.addRawEntry(6, 4, 0, "\\a", PackageWriter::encodeRecords({{0, bytesOf("x")}, {3, bytesOf("yzw")}}));
    w.addNewFileEntry("\\b", reinterpret_cast<const unsigned char*>("abc"), 3);
    const Bytes image = w.image();
    ASSERT_TRUE(validateExactly(image).valid);
    for (std::size_t size = 0; size < image.size(); ++size)
        EXPECT_FALSE(validateExactly(Bytes(image.begin(), image.begin() + static_cast<long>(size))).valid) << size;
}

TEST(PackageValidation, VisitorSeesEntriesInOrder) {
    PackageWriter w = writer();
    w.addRawEntry(2, 2, 7, "\\a", PackageWriter::encodeRecords({{0, bytesOf("x")}, {1, {}}}));
    w.addNewFileEntry("\\b", reinterpret_cast<const unsigned char*>("abc"), 3);
    const Bytes image = w.image();
    struct Collect : package::EntryVisitor {
        std::vector<package::EntryView> seen;
        bool visit(const package::EntryView& e) override {
            seen.push_back(e);
            return true;
        }
    } collect;
    package::HeaderView header{};
    ASSERT_TRUE(package::validate(image.data(), image.size(), &header, &collect).valid);
    EXPECT_STREQ(header.title, "Title");
    EXPECT_STREQ(header.regKey, "SOFTWARE\\Game");
    EXPECT_STREQ(header.regValue, "Path");
    EXPECT_EQ(header.entryCount, 2u);
    EXPECT_EQ(header.entriesPos, kFirstEntry);
    ASSERT_EQ(collect.seen.size(), 2u);
    EXPECT_STREQ(collect.seen[0].name, "\\a");
    EXPECT_EQ(collect.seen[0].recordCount, 2u);
    EXPECT_EQ(collect.seen[0].origCrc, 7u);
    EXPECT_TRUE(collect.seen[1].isNewFile());
    EXPECT_EQ(collect.seen[1].payloadSize, 3u);
}

}  // namespace
