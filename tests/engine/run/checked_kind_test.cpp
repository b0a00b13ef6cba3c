// The checked kind (records followed by the new file's CRC-32), which `build` writes for every
// classic entry: a file already new passes a second run without questions and is left alone;
// a result that misses the stored CRC leaves the game file as it was, with its own message;
// a file empty or missing in the old version is looked at when it is there, so that a
// player's own content is asked about and not replaced silently.
#include <cstdio>
#include <string>

#include "engine_fixture.h"

namespace {

constexpr int kYes = platform::kAnswerYes;
constexpr int kNo = platform::kAnswerNo;

// The records that turn `oldContent` into `newContent`, with the new file's CRC-32.
void addChecked(package::PackageWriter& writer, const std::string& name, const Bytes* oldContent,
                const Bytes& newContent) {
    const Bytes none;
    const Bytes& old = oldContent ? *oldContent : none;
    writer.addCheckedEntry(name, static_cast<std::uint32_t>(old.size()), oldContent ? crcOf(old) : 0,
                           static_cast<std::uint32_t>(newContent.size()), naiveRecords(old, newContent),
                           crcOf(newContent));
}

struct Case {
    const char* what;
    bool emptyInOld;  // else a diff entry from kOld
    const char* game;  // the file in the game folder; nullptr: missing
    std::vector<int> answers;
    const char* firstBox;  // the start of the first box; nullptr: none
    signed char state;  // after the run
    const char* result;  // the file afterwards; nullptr: missing
};

const Bytes kOld = bytesOf("the old content");
const Bytes kNew = bytesOf("the new content, longer");

TEST_F(EngineTest, TheCheckedKind) {
    const Case cases[] = {
        {"a diff entry over its old file", false, "the old content", {}, nullptr, 4, "the new content, longer"},
        {"a diff entry already new", false, "the new content, longer", {}, nullptr, 4, "the new content, longer"},
        {"a player's change waived: the result is not new, the file stays", false, "the old CONTENT", {kYes},
         "Не совпадает CRC!", 4, "the old CONTENT"},
        {"empty in the old version, empty", true, "", {}, nullptr, 4, "the new content, longer"},
        {"empty in the old version, missing", true, nullptr, {}, nullptr, 4, "the new content, longer"},
        {"empty in the old version, already new", true, "the new content, longer", {}, nullptr, 4,
         "the new content, longer"},
        {"empty in the old version, the player's own, no", true, "my settings", {kNo},
         "Размер файла отличается от оригинального!", 0, "my settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path("f").c_str());
        if (c.game) writeFile("f", bytesOf(c.game));
        package::PackageWriter writer = newPackage();
        addChecked(writer, "\\f", c.emptyInOld ? nullptr : &kOld, kNew);
        host.boxes.clear();
        host.answers.assign(c.answers.begin(), c.answers.end());
        start(writer).check(root.c_str());
        runToEnd();
        EXPECT_EQ(patch->getProcess(), c.state);
        if (c.firstBox) {
            ASSERT_FALSE(host.boxes.empty());
            EXPECT_NE(host.boxes[0].text.find(c.firstBox), std::string::npos) << host.boxes[0].text;
        } else {
            EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
        }
        EXPECT_TRUE(host.answers.empty());
        if (c.result)
            EXPECT_EQ(readFile("f"), bytesOf(c.result));
        else
            EXPECT_FALSE(exists("f"));
    }
}

TEST_F(EngineTest, ACheckedResultThatMissesItsCrcHasItsOwnMessage) {
    writeFile("f", bytesOf("the old CONTENT"));
    package::PackageWriter writer = newPackage();
    addChecked(writer, "\\f", &kOld, kNew);
    host.answers = {kYes};
    start(writer).check(root.c_str());
    runToEnd();
    EXPECT_EQ(patch->getFailedCount(), 1u);
    ASSERT_EQ(host.boxes.size(), 3u);
    EXPECT_EQ(host.boxes[1].text, root + "\\f:\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений.");
    EXPECT_EQ(host.boxes[2].caption, "Error!");
    EXPECT_EQ(readFile("f"), bytesOf("the old CONTENT"));
}

}  // namespace
