// The verification pass: open, size, CRC, the questions and the lifetimes of their waivers;
// nothing is ever written.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine_fixture.h"

namespace {

using Probe = PatchClassProbe;
constexpr int kYes = platform::kAnswerYes;
constexpr int kNo = platform::kAnswerNo;

// Takes the path as the box shows it, then the size on disk before the size the entry expects;
// swapping the two numbers would still compile, since both are int.
std::string sizeQuestion(const std::string& file, int yours, int original) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s:\nРазмер файла отличается от оригинального!\nВаш файл: %d, оригинальный: %d\n"
                  "Применить патч в любом случае?\nРекомендуется выбрать НЕТ",
                  file.c_str(), yours, original);
    return text;
}

// The CRCs come in as ready text, so each test spells out the digits it expects and the formatting
// of the number is tested too.
std::string crcQuestion(const std::string& file, const char* yours, const char* original) {
    return file + ":\nНе совпадает CRC!\nВаш файл: " + yours + ", оригинал: " + original +
           "\nОтключить проверку CRC?\nРекомендуется выбрать НЕТ";
}

// The writer member is built with the fixture, before SetUp fills it, so a test starts with the
// entries in the order a, b, c, n and then alters files on disk to cause a mismatch. Tests that
// need other entries make their own package and leave this one unused.
class VerificationTest : public EngineTest {
protected:
    // Three diff entries a, b, c whose files are all as expected, and a new-file entry n.
    void SetUp() override {
        EngineTest::SetUp();
        for (const char* name : {"a", "b", "c"}) {
            writeFile(name, bytesOf(std::string("old ") + name));
            addDiff(writer, std::string("\\") + name, bytesOf(std::string("old ") + name),
                    bytesOf(std::string("new ") + name));
        }
        writer.addNewFileEntry("\\n", reinterpret_cast<const unsigned char*>("fresh"), 5);
    }
    // Joins with a backslash, as the engine's messages and getCurrentPath do; path() is what the
    // tests use to reach a file on disk.
    std::string full(const char* name) const { return root + "\\" + name; }
    // The absence of n matters as much as the old contents: its entry would create a file, and the
    // verification pass must not.
    void expectOldFiles() {
        for (const char* name : {"a", "b", "c"}) EXPECT_EQ(readFile(name), bytesOf(std::string("old ") + name));
        EXPECT_FALSE(exists("n"));
    }
    package::PackageWriter writer = newPackage();
};

TEST_F(VerificationTest, MatchingFilesPassWithoutQuestions) {
    PatchClass& run = start(writer);
    run.check(root.c_str());
    // One step per entry: after the fourth, n, the state is still 2, and only the fifth call moves
    // it to 3.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(run.check(""));
        EXPECT_EQ(run.getProcess(), 2);
    }
    EXPECT_EQ(std::string(run.getCurrentPath()), full("n"));  // new-file entries show their path too
    EXPECT_TRUE(run.check(""));
    EXPECT_EQ(run.getProcess(), 3);
    EXPECT_EQ(std::string(run.getCurrentPath()), full("n"));
    EXPECT_EQ(Probe::count(run), 0u);
    EXPECT_TRUE(host.boxes.empty());
    expectOldFiles();
}

TEST_F(VerificationTest, MissingFileStopsTheRun) {
    std::filesystem::remove(path("b"));
    PatchClass& run = start(writer);
    run.check(root.c_str());
    // The first step passes a and the second stops at b, so c is not reached and no second box
    // appears.
    EXPECT_EQ(runPass(), 2);
    EXPECT_EQ(run.getProcess(), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, full("b") + ":\nНе могу открыть файл!");
    EXPECT_EQ(host.boxes[0].caption, "Ошибка!");
    EXPECT_EQ(host.boxes[0].buttons, platform::kButtonsOk);
    EXPECT_EQ(readFile("a"), bytesOf("old a"));
    EXPECT_EQ(readFile("c"), bytesOf("old c"));
}

// One run object goes through three runs here. The first ends at the size question, the second at
// the CRC question, and the third gets through verification.
TEST_F(VerificationTest, SizeQuestionNoStopsYesWaivesForTheProgramsLife) {
    writeFile("a", bytesOf("old a, longer"));
    writeFile("b", bytesOf("old"));
    PatchClass& run = start(writer);

    host.answers = {kNo};
    run.check(root.c_str());
    runPass();
    EXPECT_EQ(run.getProcess(), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, sizeQuestion(full("a"), 13, 5));
    EXPECT_EQ(host.boxes[0].buttons, platform::kButtonsYesNo);
    EXPECT_EQ(readFile("a"), bytesOf("old a, longer"));

    // Yes waives sizes; the CRCs still differ, so answer those too, then No to stop.
    host.boxes.clear();
    // Answers are used in order: Yes to the size of a (13 against 5), then No to its CRC.
    host.answers = {kYes, kNo};
    run.check(root.c_str());
    runPass();
    EXPECT_TRUE(Probe::noSizeCheck(run));
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_NE(host.boxes[1].text.find("Не совпадает CRC!"), std::string::npos);

    // The size waiver outlives the abort; b's size is not questioned in a new run.
    host.boxes.clear();
    // One Yes is enough. It answers the CRC question for a and waives CRCs for the rest of the
    // run, so b, which differs in both size (3 against 5) and CRC, passes silently under the two
    // waivers.
    host.answers = {kYes};
    run.check(root.c_str());
    runPass();
    EXPECT_EQ(run.getProcess(), 3);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find("Не совпадает CRC!"), std::string::npos);
}

TEST_F(VerificationTest, CrcWaiverLastsOneRun) {
    // The changed letters keep the length at 5, so the size check passes and the CRC alone
    // differs.
    writeFile("a", bytesOf("OLD a"));
    writeFile("c", bytesOf("OLD c"));
    PatchClass& run = start(writer);

    host.answers = {kYes};  // a: waive; c is then read but not compared
    run.check(root.c_str());
    // Four entries and the step that ends the pass.
    for (int i = 0; i < 5; ++i) run.check("");
    EXPECT_EQ(run.getProcess(), 3);
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(Probe::noCrcCheck(run));
}

TEST_F(VerificationTest, CrcWaiverIsClearedByTheNextAcceptedFolder) {
    writeFile("a", bytesOf("OLD a"));
    writeFile("c", bytesOf("OLD c"));
    PatchClass& run = start(writer);
    host.answers = {kYes, kNo};
    run.check(root.c_str());
    run.check("");  // a waived
    // With CRCs waived, only a size can still raise a question, so the content must differ in
    // length: 4 bytes against 5.
    writeFile("b", bytesOf("gone"));
    host.answers = {kNo};
    run.check("");  // b: size question, No
    EXPECT_EQ(run.getProcess(), 0);
    // With b restored, a is the first file that can stop the next run.
    writeFile("b", bytesOf("old b"));
    host.boxes.clear();
    host.answers = {kNo};
    run.check(root.c_str());
    // Accepting the folder clears the waiver by itself, before any entry is verified.
    EXPECT_FALSE(Probe::noCrcCheck(run));
    run.check("");
    EXPECT_EQ(run.getProcess(), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find("Не совпадает CRC!"), std::string::npos);
    EXPECT_EQ(readFile("a"), bytesOf("OLD a"));
}

TEST_F(VerificationTest, CrcQuestionShowsUpperCaseHexWithoutLeadingZeros) {
    // CRC-32 of "123456789" is CBF43926; an entry expecting 0x0000ABCD shows "ABCD".
    writeFile("d", bytesOf("123456789"));
    package::PackageWriter small = newPackage();
    // The size matches the nine bytes on disk, so the CRC box is the only one.
    small.addDiffEntry("\\d", 9, 0x0000ABCDu, 9, {});
    PatchClass& run = start(small);
    host.answers = {kNo};
    run.check(root.c_str());
    run.check("");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, crcQuestion(root + "\\d", "CBF43926", "ABCD"));
}

TEST_F(VerificationTest, EmptyFileAsksSizeThenCrc) {
    writeFile("e", {});
    writeFile("f", {});
    package::PackageWriter small = newPackage();
    small.addDiffEntry("\\e", 3, 0x12345678u, 3, {});
    small.addDiffEntry("\\f", 3, 0u, 3, {});  // CRC of an empty file is 0: no CRC question
    PatchClass& run = start(small);
    // The first Yes waives the size for f as well, which is also 0 bytes against 3; the second
    // answers the CRC of e.
    host.answers = {kYes, kYes};
    run.check(root.c_str());
    runPass();
    EXPECT_EQ(run.getProcess(), 3);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, sizeQuestion(root + "\\e", 0, 3));
    // Dropping leading zeros still leaves one digit, so a CRC of zero shows as "0".
    EXPECT_EQ(host.boxes[1].text, crcQuestion(root + "\\e", "0", "12345678"));
}

TEST_F(VerificationTest, PathLongerThan255IsReportedAndStops) {
    // Pads the folder path to exactly 250 characters. The root must be shorter than 250, or the
    // unsigned subtraction wraps around.
    const std::string folder = root + "/" + std::string(250 - root.size() - 1, 'f');
    std::filesystem::create_directories(folder);
    package::PackageWriter small = newPackage();
    small.addNewFileEntry("\\" + std::string(5, 'x'), nullptr, 0);  // 250 + 6: one too many
    PatchClass& run = start(small);
    run.check(folder.c_str());
    run.check("");
    EXPECT_EQ(run.getProcess(), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    // The box shows the first 255 characters, the 250 of the folder plus "\xxxx", and then three
    // dots for the cut.
    EXPECT_EQ(host.boxes[0].text, folder + "\\xxxx...:\nСлишком длинный путь к файлу (больше 255 знаков)!");
    EXPECT_EQ(std::strlen(run.getCurrentPath()), 255u);
}

TEST_F(VerificationTest, UnreadableFileIsReported) {
    // A directory opens for reading on POSIX, but delivers no bytes.
    std::filesystem::remove(path("c"));
    makeFolder("c");
    PatchClass& run = start(writer);
    // Queued in case the folder's size raises a question before the read; for the same reason the
    // last box is examined and the boxes are not counted.
    host.answers = {kYes};
    run.check(root.c_str());
    runPass();
    EXPECT_EQ(run.getProcess(), 0);
    ASSERT_FALSE(host.boxes.empty());
    const std::string& last = host.boxes.back().text;
    // Either message will do, as it depends on whether opening the folder or reading from it is
    // what fails.
    EXPECT_TRUE(last == full("c") + ":\nНе могу прочитать файл!" || last == full("c") + ":\nНе могу открыть файл!") << last;
}

}  // namespace
