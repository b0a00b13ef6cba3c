// inspect: the verdict, the header in UTF-8 and the entry table for a valid package (text
// and JSON); for an invalid one the first broken rule and its offset, exit code 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvpatch_fixture.h"
#include "format/package_writer.h"
#include "crc/crc32.h"
#include "delta_test_data.h"

namespace {

// Builds packages, by the `build` command from two trees or directly with PackageWriter, runs
// `inspect` on them as a separate process, and compares exit code, stdout and stderr with literal
// text. The expected rows include the column padding, so a change of column width in the report
// breaks these tests even when the values stay right. Paths lie in the scratch folder OrvpatchTest
// gives each test, so the tests can reuse names such as p.pkg.
class Inspect : public OrvpatchTest {
protected:
    void writePackage(const std::string& file, const std::vector<unsigned char>& image) {
        // Bytes is a std::string, so the image goes in by its iterator range: a package holds zero
        // bytes, and building the string from a C pointer would stop at the first one.
        writeFile(file, Bytes(image.begin(), image.end()));
    }
};

}  // namespace

// One file changed, one added and one removed give one entry of each kind, so a single package
// covers the three row layouts and the totals.
TEST_F(Inspect, ShowsHeaderEntriesAndTotals) {
    writeTree(path("old"), {{"data/a.bin", "0123456789abcdef"}, {"gone.dll", "stale"}});
    writeTree(path("new"), {{"data/a.bin", "0123X56789abcdefTAIL"}, {"new.txt", "hello"}});
    ASSERT_EQ(build(path("old"), path("new"), path("p.pkg")).exitCode, 0);

    // ASSERT stops here on a failed run, since the searches below would only repeat the same
    // failure.
    const RunResult text = run({"inspect", path("p.pkg")});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("valid package"), std::string::npos);
    EXPECT_NE(text.out.find("title:      Тестовый патч"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("reg key:    Software\\Orvandel\\Game"), std::string::npos);
    EXPECT_NE(text.out.find("reg value:  InstallPath"), std::string::npos);
    // 16 -> 20 bytes: the change at 4 and the tail from 16, 11 bytes apart, are two records,
    // and the new file's CRC-32 follows them.
    EXPECT_NE(text.out.find("diff    \\data\\a.bin          16  68C4F033          20        2          25"),
              std::string::npos)
        << text.out;
    // A new file is one record of it whole, then its CRC-32.
    EXPECT_NE(text.out.find("new     \\new.txt              -         -           5        -          17"),
              std::string::npos)
        << text.out;
    // The file only OLD has: its size and CRC-32, which verification checks before it goes.
    EXPECT_NE(text.out.find("remove  \\gone.dll             5  21884AA2           -        -           0"),
              std::string::npos)
        << text.out;
    // The payloads add up as 25 + 17 + 0. A record costs 8 bytes besides its data, and the CRC-32
    // closing the payload 4: the diff is (8 + 1) + (8 + 4) + 4 = 25, the new file 8 + 5 + 4 = 17,
    // and a removal carries nothing.
    EXPECT_NE(text.out.find("total: 3 entries (1 diff, 1 new-file, 1 removal), payload 42 bytes"),
              std::string::npos)
        << text.out;

    const RunResult json = run({"inspect", path("p.pkg"), "--json"});
    ASSERT_EQ(json.exitCode, 0);
    EXPECT_NE(json.out.find("\"valid\": true"), std::string::npos);
    EXPECT_NE(json.out.find("\"title\": \"Тестовый патч\""), std::string::npos) << json.out;
    // JSON gives the CRC-32 in decimal, as it has no hexadecimal numbers: 1757737011 is the
    // 68C4F033 of the text table. Each backslash of the name is doubled by JSON and doubled again
    // by the C++ literal.
    EXPECT_NE(json.out.find("{\"kind\": \"diff\", \"name\": \"\\\\data\\\\a.bin\", \"origSize\": 16, "
                            "\"origCrc\": 1757737011, \"newSize\": 20, \"records\": 2, \"payload\": 25}"),
              std::string::npos)
        << json.out;
    // Where the text table prints "-" for a removal's new size and records, JSON keeps the fields
    // and gives 0, so every kind checked here has numeric values.
    EXPECT_NE(json.out.find("{\"kind\": \"remove\", \"name\": \"\\\\gone.dll\", \"origSize\": 5, "
                            "\"origCrc\": 562580130, \"newSize\": 0, \"records\": 0, \"payload\": 0}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"diff\": 1, \"new\": 1, \"remove\": 1,"), std::string::npos) << json.out;
    writeFile(path("out.json"), json.out);
    // The searches above see only fragments; a real parser also catches a stray comma or a bad
    // escape between them. json.load raises on such text, python3 then exits non-zero, and so
    // std::system does not return 0.
    EXPECT_EQ(std::system(("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + path("out.json")).c_str()),
              0)
        << "not JSON:\n" << json.out;
}

// Each image breaks one rule at a known place, so both the wording and the offset of the verdict
// are pinned.
TEST_F(Inspect, InvalidPackagesShowTheFirstBrokenRule) {
    struct Case {
        const char* what;
        std::vector<unsigned char> image;
        const char* verdict;
    };
    package::PackageWriter good("T", "Key", "Value");
    good.addNewFileEntry("\\a.txt", reinterpret_cast<const unsigned char*>("abc"), 3);
    std::vector<unsigned char> truncated = good.image();
    // Only the last payload byte goes; the size field at 177 still promises the full length. The
    // verdict therefore points at that field, not at the end of the file.
    truncated.resize(truncated.size() - 1);
    package::PackageWriter beyond("T", "Key", "Value");
    // The record starts at 2 and holds 3 bytes, so it ends at 5, one past the new size of 4. It is
    // the first in the payload, hence offset 181.
    beyond.addDiffEntry("\\b.bin", 4, 0, 4, {package::Record{2, {1, 2, 3}}});
    // Header 132, key 4+4, value 4+6: the entry at 150; its header 16, name 4+7: payload size
    // at 177, payload at 181.
    const std::vector<Case> cases = {
        {"truncated", truncated, "invalid package: payload runs past the end of the package (at offset 177)"},
        {"record beyond the new size", beyond.image(),
         "invalid package: record reaches beyond the new file's size (at offset 181)"},
        {"too short", std::vector<unsigned char>(100, 0),
         "invalid package: package shorter than its 132-byte header (at offset 0)"},
    };
    for (const Case& c : cases) {
        writePackage(path("bad.pkg"), c.image);
        const RunResult text = run({"inspect", path("bad.pkg")});
        // Exit code 1 means the file was read and found invalid, and the verdict is the command's
        // result, so it is looked for on stdout. A file that can't be opened gives 2 and a message
        // on stderr.
        EXPECT_EQ(text.exitCode, 1) << c.what;
        EXPECT_NE(text.out.find(c.verdict), std::string::npos) << c.what << ": " << text.out;
        // The option stands before the file here and after it in the other tests, so both orders
        // have to parse.
        const RunResult json = run({"inspect", "--json", path("bad.pkg")});
        EXPECT_EQ(json.exitCode, 1) << c.what;
        EXPECT_NE(json.out.find("\"valid\": false"), std::string::npos) << c.what << ": " << json.out;
    }
}

TEST_F(Inspect, UnreadableFileOrBadArguments) {
    const RunResult missing = run({"inspect", path("missing.pkg")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("missing.pkg: No such file or directory"), std::string::npos) << missing.err;
    // Exactly one package is expected: none and two are both usage errors with code 2.
    EXPECT_EQ(run({"inspect"}).exitCode, 2);
    EXPECT_EQ(run({"inspect", "a", "b"}).exitCode, 2);
}

// Covers the two entry kinds that build a file from another file's old content, in text and JSON.
TEST_F(Inspect, ShowsTheSourceOfACopyFromAnotherFile) {
    const delta_test::Bytes source = delta_test::textBytes(1, 3000);
    delta_test::Bytes fresh = source;
    fresh[7] = 'Z';
    package::PackageWriter writer("T", "Key", "Value");
    // A move into a new folder, and a file whose own old version gives way to another's copy.
    // Names in Windows-1251 ("карты"), shown in UTF-8.
    const std::string maps = "\\data\\\xEA\xE0\xF0\xF2\xFB.pak";
    // With no old content of its own the target becomes "new-from" (old size 0); the next one has
    // the 3 bytes "old" and becomes "from", which shows their size and CRC-32.
    delta_test::addSourceDelta(writer, "\\data\\v2\\\xEA\xE0\xF0\xF2\xFB.pak", {}, maps, source, fresh);
    delta_test::addSourceDelta(writer, "\\b.bin", {'o', 'l', 'd'}, maps, source, source);
    writePackage(path("p.pkg"), writer.image());
    // The CRC-32 is taken over the source, not over the changed result, because the report's
    // "from" line describes the file being copied.
    const std::uint32_t crc = Crc32(source.data(), static_cast<std::uint32_t>(source.size()));
    // Eight hexadecimal digits and the terminating NUL.
    char crcText[9];
    std::snprintf(crcText, sizeof crcText, "%08X", crc);

    const RunResult text = run({"inspect", path("p.pkg")});
    ASSERT_EQ(text.exitCode, 0) << text.err << text.out;
    EXPECT_NE(text.out.find("new-from  \\data\\v2\\карты.pak           -         -        3000        -"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("from      \\b.bin                       3  3F5DD4E5        3000        -"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("          from \\data\\карты.pak: 3000 bytes, CRC " + std::string(crcText) + "\n"),
              std::string::npos)
        << text.out;
    // In the totals "from" counts as a diff and "new-from" as a new file. The payload size is left
    // out of the match, so the test doesn't depend on how small the delta comes out.
    EXPECT_NE(text.out.find("total: 2 entries (1 diff, 1 new-file), payload"), std::string::npos) << text.out;

    const RunResult json = run({"inspect", path("p.pkg"), "--json"});
    ASSERT_EQ(json.exitCode, 0);
    EXPECT_NE(json.out.find("{\"kind\": \"new-from\", \"name\": \"\\\\data\\\\v2\\\\карты.pak\", \"origSize\": 0, "),
              std::string::npos)
        << json.out;
    // The two closing braces end the source object and then the entry, so the source must stay the
    // entry's last field for this to match.
    EXPECT_NE(json.out.find("\"source\": {\"name\": \"\\\\data\\\\карты.pak\", \"size\": 3000, \"crc\": " +
                            std::to_string(crc) + "}}"),
              std::string::npos)
        << json.out;
    writeFile(path("out.json"), json.out);
    EXPECT_EQ(std::system(("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + path("out.json")).c_str()),
              0)
        << "not JSON:\n" << json.out;
}

// The header's texts are the package's own bytes: a control character in them (an escape
// sequence, a line break) is shown as \xNN, never given to the terminal.
TEST_F(Inspect, ControlCharactersOfTheHeaderAreShownEscaped) {
    package::PackageWriter w("Patch\x1b[2J\ntwo", "Software\\Game\x07", "Path\x7f");
    writePackage(path("p.pkg"), w.image());
    const RunResult text = run({"inspect", path("p.pkg")});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // These look for the raw bytes in the whole output, so a leak outside the three header lines
    // fails too. The line break can't be checked this way, as the report has its own; the title
    // line below, matched up to its end, covers it with \x0A.
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x07'), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x7f'), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("title:      Patch\\x1B[2J\\x0Atwo\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("reg key:    Software\\Game\\x07\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("reg value:  Path\\x7F\n"), std::string::npos) << text.out;
}
