// A second run over files an interrupted run had finished: delta entries whose file already
// has the new size and stored CRC pass without questions and are left as they are; any other
// file keeps its questions, in their order, and classic entries are handled as ever.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "engine_fixture.h"

namespace {

constexpr int kYes = platform::kAnswerYes;
constexpr int kNo = platform::kAnswerNo;

ino_t inodeOf(const std::string& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_ino;
}

class AlreadyNewTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        grownNew = grownOld;
        grownNew.insert(grownNew.begin() + 1000, 500, 0x5A);
        sameNew = sameOld;
        for (std::size_t at = 0; at < sameNew.size(); at += 300) sameNew[at] ^= 0x21;
    }
    std::string full(const char* name) const { return root + "\\" + name; }
    // A temporary file (its folder stays while the run goes on).
    bool anyLeftover() const {
        for (const auto& item : std::filesystem::recursive_directory_iterator(root))
            if (item.is_regular_file() && isTemporaryName(item.path().lexically_relative(root).string())) return true;
        return false;
    }

    const Bytes grownOld = pattern(3000, 1);
    Bytes grownNew;  // 500 bytes inserted
    const Bytes sameOld = pattern(3000, 2);
    Bytes sameNew;  // the same size, bytes changed
    package::PackageWriter writer = newPackage();
};

TEST_F(AlreadyNewTest, DeltaFilesAlreadyNewPassWithoutQuestionsAndStayAsTheyAre) {
    addDelta(writer, "\\grown", grownOld, grownNew);
    addDelta(writer, "\\same", sameOld, sameNew);
    addDelta(writer, "\\old", grownOld, grownNew);
    writeFile("grown", grownNew);
    writeFile("same", sameNew);
    writeFile("old", grownOld);
    const ino_t grownInode = inodeOf(path("grown"));
    const ino_t sameInode = inodeOf(path("same"));

    PatchClass& run = start(writer);
    ASSERT_TRUE(run.check(root.c_str()));
    runPass();
    ASSERT_EQ(run.getProcess(), 3);
    // One file per step: the progress still names each file, the skipped ones too.
    for (const char* name : {"grown", "same", "old"}) {
        run.check("");
        EXPECT_EQ(std::string(run.getCurrentPath()), full(name));
        EXPECT_FALSE(anyLeftover()) << name;
    }
    runPass();
    EXPECT_EQ(run.getProcess(), 4);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
    EXPECT_EQ(run.getFailedCount(), 0u);
    EXPECT_EQ(readFile("grown"), grownNew);
    EXPECT_EQ(readFile("same"), sameNew);
    EXPECT_EQ(readFile("old"), grownNew);
    // Not rewritten: a replacement would have moved a temporary file over them.
    EXPECT_EQ(inodeOf(path("grown")), grownInode);
    EXPECT_EQ(inodeOf(path("same")), sameInode);
}

TEST_F(AlreadyNewTest, TheNewSizeWithAnotherCrcAsksBothQuestionsInTheirOrder) {
    addDelta(writer, "\\grown", grownOld, grownNew);
    Bytes other = grownNew;
    other[2000] ^= 1;
    writeFile("grown", other);
    const std::string sizeText = sizeQuestion(full("grown"), grownNew.size(), grownOld.size());
    const std::string crcText = crcQuestion(full("grown"), crcOf(other), crcOf(grownOld));
    const struct {
        std::vector<int> answers;
        std::size_t boxesAfterPass;
        signed char stateAfterPass;
    } cases[] = {{{kNo}, 1, 0}, {{kYes, kNo}, 2, 0}, {{kYes, kYes}, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers.size());
        host.boxes.clear();
        host.answers.assign(c.answers.begin(), c.answers.end());
        PatchClass& run = start(writer);
        ASSERT_TRUE(run.check(root.c_str()));
        // Each question ends a step of its own: the size question once the file is read,
        // the CRC question in the step after it.
        run.check("");
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, sizeText);
        if (c.answers.size() > 1) {
            run.check("");
            ASSERT_EQ(host.boxes.size(), 2u);
            EXPECT_EQ(host.boxes[1].text, crcText);
        }
        if (run.getProcess() == 2) runPass();
        EXPECT_EQ(host.boxes.size(), c.boxesAfterPass);
        EXPECT_EQ(run.getProcess(), c.stateAfterPass);
        if (c.stateAfterPass != 3) continue;
        // Decoded against the wrong file, the result misses the stored CRC: the file stays.
        runPass();
        EXPECT_EQ(run.getProcess(), 4);
        EXPECT_EQ(run.getFailedCount(), 1u);
        ASSERT_EQ(host.boxes.size(), 4u);
        EXPECT_EQ(host.boxes[2].text, full("grown") + ":\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений.");
        EXPECT_EQ(readFile("grown"), other);
        EXPECT_FALSE(anyLeftover());
    }
}

TEST_F(AlreadyNewTest, ClassicEntriesAlreadyNewAskAsEverAndAreWrittenAgain) {
    addDiff(writer, "\\grown", grownOld, grownNew);
    addDiff(writer, "\\same", sameOld, sameNew);
    writeFile("grown", grownNew);
    writeFile("same", sameNew);
    host.answers = {kYes, kYes};
    PatchClass& run = start(writer);
    ASSERT_TRUE(run.check(root.c_str()));
    runToEnd();
    EXPECT_EQ(run.getProcess(), 4);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, sizeQuestion(full("grown"), grownNew.size(), grownOld.size()));
    EXPECT_EQ(host.boxes[1].text, crcQuestion(full("grown"), crcOf(grownNew), crcOf(grownOld)));
    EXPECT_EQ(run.getFailedCount(), 0u);
    EXPECT_EQ(readFile("grown"), grownNew);
    EXPECT_EQ(readFile("same"), sameNew);
}

TEST_F(AlreadyNewTest, WhatARunFoundIsForgottenWhenTheNextRunStarts) {
    addDelta(writer, "\\grown", grownOld, grownNew);
    writeFile("grown", grownNew);
    PatchClass& run = start(writer);
    ASSERT_TRUE(run.check(root.c_str()));
    runPass();
    ASSERT_EQ(run.getProcess(), 3);
    run.abortProcess();
    // The next run on the same object finds the old file again and must patch it.
    writeFile("grown", grownOld);
    ASSERT_TRUE(run.check(root.c_str()));
    runToEnd();
    EXPECT_EQ(run.getProcess(), 4);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(run.getFailedCount(), 0u);
    EXPECT_EQ(readFile("grown"), grownNew);
}

TEST_F(AlreadyNewTest, AMissingFileWhoseTemporaryFileIsTheNewOneIsCompleted) {
    // A replacement stopped before the new file took its name: the temporary file is used
    // only when it is the new file whole, in the folder's temporary folder or beside the file,
    // where installers before the temporary folders wrote (and older ones moved the game file
    // aside first).
    Bytes shorter(grownNew.begin(), grownNew.end() - 1);
    Bytes changed = grownNew;
    changed[10] ^= 1;
    struct Case {
        const char* what;
        bool delta;  // a classic entry stores no new CRC
        Bytes leftover;
        bool completed;
    };
    const Case cases[] = {
        {"the new file", true, grownNew, true},
        {"cut short", true, shorter, false},
        {"another file of the new size", true, changed, false},
        {"the old file", true, grownOld, false},
        {"no stored CRC", false, grownNew, false},
    };
    for (const char* place : {".~pt/grown", "grown.~pt"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + place);
            std::filesystem::remove_all(root);
            std::filesystem::create_directory(root);
            writer = newPackage();
            if (c.delta)
                addDelta(writer, "\\grown", grownOld, grownNew);
            else
                addDiff(writer, "\\grown", grownOld, grownNew);
            writeFile(place, c.leftover);
            host.boxes.clear();
            PatchClass& run = start(writer);
            ASSERT_TRUE(run.check(root.c_str()));
            runToEnd();
            if (c.completed) {
                EXPECT_EQ(run.getProcess(), 4);
                EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
                EXPECT_EQ(readFile("grown"), grownNew);
                EXPECT_FALSE(anyLeftover());
                EXPECT_FALSE(exists(".~pt"));
                continue;
            }
            // Stopped in verification as before: nothing written, the temporary file as it was.
            EXPECT_EQ(run.getProcess(), 0);
            ASSERT_EQ(host.boxes.size(), 1u);
            EXPECT_EQ(host.boxes[0].text, full("grown") + ":\nНе могу открыть файл!");
            EXPECT_FALSE(exists("grown"));
            EXPECT_EQ(readFile(place), c.leftover);
        }
    }
}

TEST_F(AlreadyNewTest, TheTemporaryFolderIsLookedAtFirst) {
    // Both places hold a file of the new size: the one in the temporary folder is the later
    // run's. The other, an older installer's, stays where it is.
    Bytes changed = grownNew;
    changed[10] ^= 1;
    const struct {
        const char* what;
        Bytes inFolder;
        bool completed;
    } cases[] = {{"the new file in the folder", grownNew, true}, {"another file in the folder", changed, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root);
        std::filesystem::create_directory(root);
        writer = newPackage();
        addDelta(writer, "\\grown", grownOld, grownNew);
        writeFile(".~pt/grown", c.inFolder);
        writeFile("grown.~pt", grownNew);
        host.boxes.clear();
        PatchClass& run = start(writer);
        ASSERT_TRUE(run.check(root.c_str()));
        runToEnd();
        EXPECT_EQ(run.getProcess(), c.completed ? 4 : 0);
        EXPECT_EQ(exists("grown"), c.completed);
        EXPECT_EQ(readFile("grown.~pt"), grownNew);
        if (c.completed) {
            EXPECT_FALSE(exists(".~pt"));
        }
    }
}

TEST_F(AlreadyNewTest, AnInterruptedReplacementIsCompletedOnlyWhenTheRunMayChangeTheFolder) {
    // The leftover comes first; the file after it verifies, or is the player's and asked about.
    struct Case {
        const char* what;
        bool playersFile;
        std::vector<int> answers;
        bool changesAllowed;  // the answer on changes, as a check of the package beside the run gives
        bool completed;
    };
    const Case cases[] = {
        {"verification passes, changes allowed", false, {}, true, true},
        {"a later question answered No", true, {kNo}, true, false},
        {"changes refused (the package found damaged)", false, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root);
        std::filesystem::create_directory(root);
        writer = newPackage();
        addDelta(writer, "\\grown", grownOld, grownNew);
        addDiff(writer, "\\z.txt", bytesOf("before"), bytesOf("after!"));
        writeFile(".~pt/grown", grownNew);
        writeFile("z.txt", bytesOf(c.playersFile ? "player" : "before"));
        host.boxes.clear();
        host.answers.assign(c.answers.begin(), c.answers.end());
        PatchClass& run = start(writer);
        run.askBeforeChanges();
        ASSERT_TRUE(run.check(root.c_str()));
        if (c.changesAllowed) run.allowChanges();
        else run.refuseChanges();
        runToEnd();
        EXPECT_EQ(run.getProcess(), c.completed ? 4 : 0);
        EXPECT_EQ(host.boxes.size(), c.answers.size());
        if (c.completed) {
            EXPECT_EQ(readFile("grown"), grownNew);
            EXPECT_EQ(readFile("z.txt"), bytesOf("after!"));
            EXPECT_FALSE(exists(".~pt"));
            continue;
        }
        EXPECT_FALSE(exists("grown")) << "the leftover was given its name";
        EXPECT_EQ(readFile(".~pt/grown"), grownNew);
        EXPECT_EQ(readFile("z.txt"), bytesOf(c.playersFile ? "player" : "before"));
    }
}

}  // namespace
