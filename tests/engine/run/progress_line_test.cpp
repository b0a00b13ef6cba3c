// What the front end's progress line can show: while a box waits the run names the file the
// box is about (and its pass), and a percentage only for a file that has spanned steps, 0 to
// 99, never for one read whole in its step, nor 100 while its question is still to come.
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"

namespace {

// What the run shows while each box waits for its call: its state and the current path.
struct Seen {
    PatchClass* run = nullptr;
    std::vector<std::pair<int, std::string>> beforeBoxes;
    // One call, its due box recorded first.
    void check() {
        if (run->boxDue()) beforeBoxes.emplace_back(run->getProcess(), run->getCurrentPath());
        run->check("");
    }
};

TEST_F(EngineTest, BeforeEveryBoxTheRunNamesTheFileTheBoxIsAbout) {
    package::PackageWriter writer = newPackage();
    for (int i = 0; i < 6; ++i) {
        const std::string name = "f" + std::to_string(i);
        writeFile(name, bytesOf("old " + name));
        addDiff(writer, "\\" + name, bytesOf("old " + name), bytesOf("new " + name));
    }
    writeFile("f3", bytesOf("OLD f3"));  // same size, other CRC: a question in verification
    limits = StepLimits{};  // several files share a step
    limits.stepMillis = 600000;
    host.answers = {platform::kAnswerYes};
    Seen seen;
    seen.run = &start(writer);
    patch->holdBoxes();
    patch->check(root.c_str());
    while (patch->getProcess() == 2) seen.check();
    std::remove(path("f4").c_str());  // a failure in the patch pass
    while (patch->getProcess() != 0 && patch->getProcess() != 4) seen.check();
    // The question, the failure's box and its "Error!" box, the last two in the patch pass.
    ASSERT_EQ(host.boxes.size(), 3u);
    ASSERT_EQ(seen.beforeBoxes.size(), 3u);
    EXPECT_EQ(seen.beforeBoxes[0], std::make_pair(2, root + "\\f3"));
    EXPECT_EQ(seen.beforeBoxes[1], std::make_pair(3, root + "\\f4"));
    EXPECT_EQ(seen.beforeBoxes[2], std::make_pair(3, root + "\\f4"));
    EXPECT_EQ(host.boxes[0].text.rfind(root + "\\f3:", 0), 0u);
    EXPECT_EQ(host.boxes[1].text.rfind(root + "\\f4:", 0), 0u);
}

TEST_F(EngineTest, APercentageOnlyForAFileThatSpansSteps) {
    struct Case {
        const char* what;
        std::size_t size;
        bool growsToItsNewSize;  // the game file has the new size, another CRC: a late size question
        std::size_t chunk;
        int percentAtTheQuestion;
    };
    const Case cases[] = {
        {"a small file's size question when it opens", 2048, false, 256 * 1024, -1},
        {"a small file read whole before its late size question", 2048, true, 256 * 1024, -1},
        {"a file across steps read whole before its late size question", 4000, true, 100, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes oldContent = pattern(c.size, 1);
        Bytes newContent = pattern(c.size + 10, 2);
        writeFile("f", c.growsToItsNewSize ? pattern(c.size + 10, 3) : pattern(c.size - 1, 3));
        package::PackageWriter writer = newPackage();
        writer.addCheckedEntry("\\f", static_cast<std::uint32_t>(oldContent.size()), crcOf(oldContent),
                               static_cast<std::uint32_t>(newContent.size()), naiveRecords(oldContent, newContent),
                               crcOf(newContent));
        limits.chunkBytes = c.chunk;
        limits.stepBytes = 1;
        host.boxes.clear();
        host.answers = {platform::kAnswerYes, platform::kAnswerYes};
        start(writer).check(root.c_str());
        std::vector<int> percents;
        int atTheQuestion = -2;
        while (patch->getProcess() == 2) {
            patch->check("");
            percents.push_back(patch->getFilePercent());
            if (host.boxes.size() == 1 && atTheQuestion == -2) atTheQuestion = percents.back();
        }
        patch->abortProcess();
        EXPECT_EQ(host.boxes.size(), 2u);  // the size and the CRC question
        // After the step that ended at the first question.
        EXPECT_EQ(atTheQuestion, c.percentAtTheQuestion);
        for (const int percent : percents) EXPECT_LE(percent, 99);
    }
}

}  // namespace
