// Runs of entries whose copies read another old file (a rename, a move across folders, a
// split): verification checks the entry's own file, then the source, with the same questions
// and waivers naming the source, and never looks at the source of a file that is new already;
// the patch pass reads the source and leaves it to the entries after it.
#include <filesystem>

#include "engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using package::PackageWriter;

// The using-declarations make these fixture helpers public. The spoilers get the fixture as a
// SourceDeltaRunTest&, and a class derived from it, which is what TEST_F generates, may not reach
// protected base members through a reference to its parent type.
class SourceDeltaRunTest : public EngineTest {
public:  // for the table's spoilers
    using EngineTest::makeFolder;
    using EngineTest::path;
    using EngineTest::writeFile;
};

// The size matters: a box expected below quotes "2999, оригинальный: 3000", and cases change bytes
// up to offset 1000.
const Bytes kMaps = pattern(3000, 7);
const Bytes kArchive = pattern(5000, 11);
// The halves meet at byte 2500 with no gap or overlap. They must stay below kArchive, since
// namespace constants in one file are initialised in the order they are written.
const Bytes kFirstHalf(kArchive.begin(), kArchive.begin() + 2500);
const Bytes kSecondHalf(kArchive.begin() + 2500, kArchive.end());

// Works on its own copy, so the shared constants stay intact. XOR with a nonzero value always
// alters the byte, while the size stays the same, so a size check passes and the content check has
// to notice. The index is not checked: at must be below content.size().
Bytes changed(Bytes content, std::size_t at) {
    content[at] = static_cast<unsigned char>(content[at] ^ 0x5A);
    return content;
}

// Each case builds a package from its entries, runs it over the old tree and compares the complete
// resulting tree, so a leftover file or an emptied folder that stays behind fails the case too.
TEST_F(SourceDeltaRunTest, FolderPairsBecomeTheNewVersion) {
    struct Case {
        const char* what;
        Tree oldTree;
        // A plain function pointer, so the lambdas cannot capture; they build their entries from
        // namespace constants and literals.
        void (*add)(PackageWriter&);
        Tree newTree;
    };
    const Case cases[] = {
        {"a rename",
         {{"data/maps.pak", kMaps}, {"data/readme.txt", bytesOf("read me")}},
         [](PackageWriter& w) {
             // The arguments are the entry's name, its own expected old content (empty when no
             // file is there), the source's name, the source's old content, and the new content.
             addSourceDelta(w, "\\data\\maps2.pak", {}, "\\data\\maps.pak", kMaps, kMaps);
             // The removal comes after the entry that reads the file; in the other order the
             // source would be gone before its copy is made.
             addRemoval(w, "\\data\\maps.pak", kMaps);
         },
         {{"data/", {}}, {"data/maps2.pak", kMaps}, {"data/readme.txt", bytesOf("read me")}}},
        {"a move across folders, changed on the way",
         {{"a/b/file.bin", kMaps}, {"a/other.txt", bytesOf("other")}},
         [](PackageWriter& w) {
             // None of c, c/d and c/d/e exists beforehand, so the run has to create the whole
             // chain. On the other side a/b loses its last file and is expected to vanish, while a
             // stays because of other.txt.
             addSourceDelta(w, "\\c\\d\\e\\file.bin", {}, "\\a\\b\\file.bin", kMaps, changed(kMaps, 1000));
             addRemoval(w, "\\a\\b\\file.bin", kMaps);
         },
         {{"a/", {}}, {"a/other.txt", bytesOf("other")}, {"c/", {}}, {"c/d/", {}}, {"c/d/e/", {}},
          {"c/d/e/file.bin", changed(kMaps, 1000)}}},
        {"an archive split in two",
         {{"data/archive.pak", kArchive}},
         [](PackageWriter& w) {
             // Two entries read the same source, bytes 0 to 2499 here and 2500 to 4999 in the
             // next, so the archive may be removed only after both.
             addSourceDelta(w, "\\data\\part1.pak", {}, "\\data\\archive.pak", kArchive, kFirstHalf);
             addSourceDelta(w, "\\data\\part2.pak", {}, "\\data\\archive.pak", kArchive, kSecondHalf);
             addRemoval(w, "\\data\\archive.pak", kArchive);
         },
         {{"data/", {}}, {"data/part1.pak", kFirstHalf}, {"data/part2.pak", kSecondHalf}}},
        {"a source that a later entry replaces",
         {{"a.dat", kMaps}},
         [](PackageWriter& w) {
             // b.dat is built from the old a.dat. If the next entry took effect first, the copies
             // would read the 5000 bytes of kArchive instead of kMaps.
             addSourceDelta(w, "\\b.dat", {}, "\\a.dat", kMaps, changed(kMaps, 5));
             addDiff(w, "\\a.dat", kMaps, kArchive);
         },
         {{"a.dat", kArchive}, {"b.dat", changed(kMaps, 5)}}},
        {"a file whose own old version gives way to another's copy",
         {{"own.dat", bytesOf("own old")}, {"other.dat", kMaps}},
         [](PackageWriter& w) { addSourceDelta(w, "\\own.dat", bytesOf("own old"), "\\other.dat", kMaps, kMaps); },
         {{"own.dat", kMaps}, {"other.dat", kMaps}}},
        {"an empty file where the new one goes",
         {{"empty.dat", {}}, {"other.dat", kMaps}},
         [](PackageWriter& w) { addSourceDelta(w, "\\empty.dat", {}, "\\other.dat", kMaps, changed(kMaps, 0)); },
         {{"empty.dat", changed(kMaps, 0)}, {"other.dat", kMaps}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty game folder, otherwise files of the case before would
        // show up in readTree.
        fs::remove_all(root);
        fs::create_directory(root);
        writeTree(c.oldTree);
        PackageWriter writer = newPackage();
        c.add(writer);
        host.boxes.clear();
        run(writer);
        // State 4 means the run reached its end, which it also does when single files failed; that
        // is why the failed count is checked separately.
        EXPECT_EQ(patch->getProcess(), 4);
        EXPECT_EQ(patch->getFailedCount(), 0u);
        // The streamed text is evaluated only when the expectation fails, so boxes[0] is not
        // touched while the vector is empty.
        EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
        EXPECT_EQ(readTree(), c.newTree);
    }
}

// A move of \data\maps.pak to \new\maps.pak, and a file after it that verifies cleanly.
TEST_F(SourceDeltaRunTest, TheSourceIsVerifiedAfterTheEntrysOwnFile) {
    struct Case {
        const char* what;
        void (*spoil)(SourceDeltaRunTest& test);  // the game folder after it holds the old version
        // Replies to the questions in the order they are asked. The run must use up exactly these,
        // as the test checks that none is left.
        std::vector<int> answers;
        // 0 when verification stopped the run, 4 when it went through to the end.
        int state;  // after the run
        std::uint32_t failed;  // files the patch pass did not write
        // Each text is compared as a prefix, so a case may leave out the end of a long message.
        // Texts that start with a backslash get the game folder put in front.
        std::vector<std::string> boxes;  // each box's text, the game folder's path left out
    };
    const std::string source = "\\data\\maps.pak:\n";
    const std::string own = "\\new\\maps.pak:\n";
    const Case cases[] = {
        {"as expected", [](SourceDeltaRunTest&) {}, {}, 4, 0, {}},
        {"a source that is missing", [](SourceDeltaRunTest& t) { fs::remove(t.path("data/maps.pak")); }, {}, 0, 0,
         {source + "Не могу открыть файл!"}},
        {"a source whose folder is missing", [](SourceDeltaRunTest& t) { fs::remove_all(t.path("data")); }, {}, 0, 0, {source + "Не могу открыть файл!"}},
        {"a folder at the source's name",
         [](SourceDeltaRunTest& t) {
             // The file has to go first, since a folder cannot be created under a name that a file
             // holds.
             fs::remove(t.path("data/maps.pak"));
             t.makeFolder("data/maps.pak");
         },
         {}, 0, 0, {source + "Не могу открыть файл!"}},
        {"a link at the source's name",
         [](SourceDeltaRunTest& t) {
             // The link leads to the untouched content, so size and CRC would match; what is
             // refused is the link itself.
             fs::rename(t.path("data/maps.pak"), t.path("elsewhere.pak"));
             fs::create_symlink(t.path("elsewhere.pak"), t.path("data/maps.pak"));
         },
         {}, 0, 0, {source + "Это символическая ссылка: патч не заменяет ссылки!"}},
        {"a link on the source's way",
         [](SourceDeltaRunTest& t) {
             // Here the file is an ordinary one and a folder above it is the link, so the box
             // names \data and not the file.
             fs::rename(t.path("data"), t.path("elsewhere"));
             fs::create_directory_symlink(t.path("elsewhere"), t.path("data"));
         },
         {}, 0, 0, {"\\data:\nЭто символическая ссылка: патч не заменяет ссылки!"}},
        {"a source of another size, No",
         [](SourceDeltaRunTest& t) { t.writeFile("data/maps.pak", Bytes(kMaps.begin(), kMaps.end() - 1)); },
         {platform::kAnswerNo}, 0, 0,
         {source + "Размер файла отличается от оригинального!\nВаш файл: 2999, оригинальный: 3000\n"
                   "Применить патч в любом случае?\nРекомендуется выбрать НЕТ"}},
        // The missing byte reads as 0: the result misses its CRC and is not written.
        {"a source of another size, waived",
         [](SourceDeltaRunTest& t) { t.writeFile("data/maps.pak", Bytes(kMaps.begin(), kMaps.end() - 1)); },
         {platform::kAnswerYes, platform::kAnswerYes}, 4, 1,
         {source + "Размер файла отличается от оригинального!", source + "Не совпадает CRC!",
          own + "CRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений.",
          "Ошибка во врмея установки патча!"}},
        {"a source the user changed, No", [](SourceDeltaRunTest& t) { t.writeFile("data/maps.pak", changed(kMaps, 9)); },
         {platform::kAnswerNo}, 0, 0, {source + "Не совпадает CRC!"}},
        {"a source the user changed, waived",
         [](SourceDeltaRunTest& t) { t.writeFile("data/maps.pak", changed(kMaps, 9)); }, {platform::kAnswerYes}, 4, 1,
         {source + "Не совпадает CRC!", own + "CRC нового файла не совпадает с CRC из патча!",
          "Ошибка во врмея установки патча!"}},
        // Its own file is asked about first; the waivers then hold for the source too.
        {"the entry's own file and the source changed, waived",
         [](SourceDeltaRunTest& t) {
             // The package expects no file at this name, so the player's file brings up both the
             // size and the CRC question. The source has the right size but a wrong CRC, and the
             // second Yes already covers that, so two answers are enough. The copies then carry
             // the changed byte 9 into the result, which misses its CRC.
             t.makeFolder("new");
             t.writeFile("new/maps.pak", bytesOf("the player's"));
             t.writeFile("data/maps.pak", changed(kMaps, 9));
         },
         {platform::kAnswerYes, platform::kAnswerYes}, 4, 1,
         {own + "Размер файла отличается от оригинального!", own + "Не совпадает CRC!",
          own + "CRC нового файла не совпадает с CRC из патча!", "Ошибка во врмея установки патча!"}},
        {"a read-only source",
         [](SourceDeltaRunTest& t) {
             // The source is merely read by this package, so missing write permission must not
             // stop the run.
             fs::permissions(t.path("data/maps.pak"), fs::perms::owner_read | fs::perms::group_read);
         },
         {}, 4, 0, {}},
        // After an interrupted run: the source may be gone, and is not looked at.
        {"the entry's file new already, its source gone",
         [](SourceDeltaRunTest& t) {
             // new/maps.pak gets exactly the content the entry would produce, changed(kMaps, 2),
             // so the entry counts as done even with the whole data folder gone.
             fs::remove_all(t.path("data"));
             t.makeFolder("new");
             t.writeFile("new/maps.pak", changed(kMaps, 2));
         },
         {}, 4, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directory(root);
        writeTree({{"data/maps.pak", kMaps}, {"after.txt", bytesOf("before")}});
        c.spoil(*this);
        // Taken after the spoiling, so the later comparisons are against the folder as the run
        // found it.
        const Tree before = readTree();
        PackageWriter writer = newPackage();
        addSourceDelta(writer, "\\new\\maps.pak", {}, "\\data\\maps.pak", kMaps, changed(kMaps, 2));
        // This entry shows whether the pass goes on after a failed one, and whether it is left
        // alone when verification stops.
        addDiff(writer, "\\after.txt", bytesOf("before"), bytesOf("after!"));
        host.boxes.clear();
        host.answers.assign(c.answers.begin(), c.answers.end());
        run(writer);
        EXPECT_EQ(patch->getProcess(), c.state);
        EXPECT_TRUE(host.answers.empty());
        // An ASSERT, because the loop below indexes host.boxes by the expected count.
        ASSERT_EQ(host.boxes.size(), c.boxes.size()) << (host.boxes.empty() ? "" : host.boxes[0].text);
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            // The closing failure box carries no path, so the folder is put only before texts that
            // begin with a backslash.
            const std::string expected = (c.boxes[i][0] == '\\' ? root : "") + c.boxes[i];
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(host.boxes[i].text.rfind(expected, 0), 0u) << host.boxes[i].text;
        }
        if (c.state == 0) {
            EXPECT_EQ(readTree(), before) << "nothing may be written when verification stops";
            continue;
        }
        EXPECT_EQ(patch->getFailedCount(), c.failed);
        // The right content is there exactly when nothing failed. After a failure the name may be
        // free or may still hold the player's own file.
        EXPECT_EQ(exists("new/maps.pak") && readFile("new/maps.pak") == changed(kMaps, 2), c.failed == 0);
        EXPECT_EQ(readFile("after.txt"), bytesOf("after!"));
        // In the case where the source is gone there is nothing to compare, and before.at would
        // throw for the missing name.
        if (exists("data/maps.pak")) {
            EXPECT_EQ(readFile("data/maps.pak"), before.at("data/maps.pak")) << "the source stays as it is";
        }
    }
}

// The progress line names the source while it is read, then the next entry's file.
TEST_F(SourceDeltaRunTest, TheProgressLineNamesTheSourceWhileItIsRead) {
    writeTree({{"data/maps.pak", kMaps}, {"after.txt", bytesOf("before")}});
    PackageWriter writer = newPackage();
    addSourceDelta(writer, "\\new\\maps.pak", {}, "\\data\\maps.pak", kMaps, kMaps);
    addDiff(writer, "\\after.txt", bytesOf("before"), bytesOf("after!"));
    // The 3000 bytes of source then take three chunks (1024, 1024 and 952) instead of one.
    limits.chunkBytes = 1024;
    start(writer);
    ASSERT_TRUE(patch->check(root.c_str()));
    std::vector<std::string> shown;
    while (patch->getProcess() == 2) {
        patch->check("");
        // A name is added only when it differs from the last one, so several steps on one file
        // give one item.
        if (shown.empty() || shown.back() != patch->getCurrentPath()) shown.push_back(patch->getCurrentPath());
    }
    const std::vector<std::string> expected = {root + "\\new\\maps.pak", root + "\\data\\maps.pak",
                                               root + "\\after.txt"};
    // Only the first three names count. The min keeps the range inside shown when fewer were seen,
    // and the comparison then fails because the sizes differ.
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + std::min(shown.size(), expected.size())),
              expected);
}

}  // namespace

// A file not made from its source: the removal or replacement of the source after it is
// refused, so that the content is still there for a second run.
TEST_F(SourceDeltaRunTest, ASourceStaysWhenTheFileMadeFromItIsNotWritten) {
    struct Case {
        const char* what;
        void (*spoil)(SourceDeltaRunTest& test);
        std::vector<int> answers;
        std::string firstFailure;  // the first box of the patch pass, the game folder's path left out
    };
    const Case cases[] = {
        {"the source changed, its CRC waived",
         [](SourceDeltaRunTest& t) { t.writeFile("data/maps.pak", changed(kMaps, 9)); }, {platform::kAnswerYes},
         "\\new\\maps.pak:\nCRC нового файла не совпадает с CRC из патча!"},
        {"the temporary file's place taken by a folder", [](SourceDeltaRunTest& t) { t.makeFolder("new/.~pt/maps.pak"); },
         {}, "\\new\\.~pt\\maps.pak:\nНа месте временного файла папка"},
    };
    for (const Case& c : cases) {
        // Each spoiled state is run twice, since removing and replacing the source are separate
        // kinds of entry and both must be refused.
        for (const bool removed : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (removed ? ", the source removed" : ", the source replaced"));
            fs::remove_all(root);
            fs::create_directory(root);
            writeTree({{"data/maps.pak", kMaps}});
            c.spoil(*this);
            // Read after the spoiling: what has to survive is the content the player has, which in
            // the first case is not kMaps.
            const Bytes source = readFile("data/maps.pak");
            PackageWriter writer = newPackage();
            addSourceDelta(writer, "\\new\\maps.pak", {}, "\\data\\maps.pak", kMaps, changed(kMaps, 2));
            if (removed)
                addRemoval(writer, "\\data\\maps.pak", kMaps);
            else
                addDelta(writer, "\\data\\maps.pak", kMaps, changed(kMaps, 5));
            host.boxes.clear();
            host.answers.assign(c.answers.begin(), c.answers.end());
            run(writer);
            EXPECT_EQ(patch->getProcess(), 4);
            // Two failures: the file that was not made, and the entry for its source that was
            // refused because of it.
            EXPECT_EQ(patch->getFailedCount(), 2u);
            std::vector<std::string> patchBoxes;
            // The CRC question of the first case has other buttons, so filtering by the OK button
            // leaves the messages of the patch pass.
            for (const ScriptedHost::Box& box : host.boxes)
                if (box.buttons == platform::kButtonsOk) patchBoxes.push_back(box.text);
            // Each failed entry gives its own error and then the general failure box, so texts 0
            // and 2 are the ones about the files.
            ASSERT_EQ(patchBoxes.size(), 4u);
            EXPECT_EQ(patchBoxes[0].rfind(root + c.firstFailure, 0), 0u) << patchBoxes[0];
            EXPECT_EQ(patchBoxes[2], root + "\\data\\maps.pak:\nФайл не " + (removed ? "удалён" : "заменён") +
                                         ": новый файл из него не записан!\nФайл оставлен без изменений.");
            EXPECT_EQ(readFile("data/maps.pak"), source);
            EXPECT_FALSE(exists("new/maps.pak"));
        }
    }
}

// Files made from a source whose rename fails in the same step as the replacement of that
// source (as one step takes many small files): the source stays, whatever the step holds.
TEST_F(SourceDeltaRunTest, ASourceStaysWhenTheRenameOfAFileMadeFromItFailsInTheSameStep) {
    // The captureless lambdas below cannot use this local, so they repeat pattern(2000, 13); size
    // and seed must be kept equal in all places.
    const Bytes kOther = pattern(2000, 13);
    struct Case {
        const char* what;
        Tree oldTree;
        void (*add)(PackageWriter&);
        const char* failing;  // the file whose rename fails
        std::vector<std::string> boxes;  // of the patch pass, the game folder's path left out
        // Lists chosen files rather than the whole tree, because the failing name ends up as a
        // folder put there by the test.
        Tree after;  // the files the test looks at
    };
    const std::string notWritten = ":\nНе могу записать файл!";
    const std::string notReplaced = ":\nФайл не заменён: новый файл из него не записан!";
    const std::string notRemoved = ":\nФайл не удалён: новый файл из него не записан!";
    const std::string stepFailed = "Ошибка во врмея установки патча!";
    const Case cases[] = {
        {"two files swap contents",
         {{"a.dat", kMaps}, {"b.dat", kOther}},
         [](PackageWriter& w) {
             // Once b.dat cannot be written, a.dat holds the one remaining copy of kMaps, so its
             // own replacement must be held back even though its new content is ready.
             addSourceDelta(w, "\\b.dat", pattern(2000, 13), "\\a.dat", kMaps, kMaps);
             addDiff(w, "\\a.dat", kMaps, pattern(2000, 13));
         },
         "b.dat",
         {"\\b.dat" + notWritten, stepFailed, "\\a.dat" + notReplaced, stepFailed},
         {{"a.dat", kMaps}}},
        {"a split, the first part fails",
         {{"archive.pak", kArchive}},
         [](PackageWriter& w) {
             // part2.pak is still written, but one missing part is enough to keep the archive, as
             // the first half exists nowhere else.
             addSourceDelta(w, "\\part1.pak", {}, "\\archive.pak", kArchive, kFirstHalf);
             addSourceDelta(w, "\\part2.pak", {}, "\\archive.pak", kArchive, kSecondHalf);
             addDelta(w, "\\archive.pak", kArchive, changed(kArchive, 7));
         },
         "part1.pak",
         {"\\part1.pak" + notWritten, stepFailed, "\\archive.pak" + notReplaced, stepFailed},
         {{"archive.pak", kArchive}, {"part2.pak", kSecondHalf}}},
        {"a split, the second part fails",
         {{"archive.pak", kArchive}},
         [](PackageWriter& w) {
             // The mirror of the case above: a later part failing after an earlier one succeeded
             // must keep the archive just the same.
             addSourceDelta(w, "\\part1.pak", {}, "\\archive.pak", kArchive, kFirstHalf);
             addSourceDelta(w, "\\part2.pak", {}, "\\archive.pak", kArchive, kSecondHalf);
             addDelta(w, "\\archive.pak", kArchive, changed(kArchive, 7));
         },
         "part2.pak",
         {"\\part2.pak" + notWritten, stepFailed, "\\archive.pak" + notReplaced, stepFailed},
         {{"archive.pak", kArchive}, {"part1.pak", kFirstHalf}}},
        // The file kept is itself made from another: that one is kept in turn.
        {"a chain of sources",
         {{"y.dat", kOther}, {"z.dat", kMaps}},
         [](PackageWriter& w) {
             // x.dat fails, so y.dat must keep its old content. That means the new y.dat is not
             // written either, so its source z.dat must stay too: three failures and six boxes
             // from one failed rename.
             addSourceDelta(w, "\\x.dat", {}, "\\y.dat", pattern(2000, 13), pattern(2000, 13));
             addSourceDelta(w, "\\y.dat", pattern(2000, 13), "\\z.dat", kMaps, kMaps);
             addDelta(w, "\\z.dat", kMaps, changed(kMaps, 3));
         },
         "x.dat",
         {"\\x.dat" + notWritten, stepFailed, "\\y.dat" + notReplaced, stepFailed, "\\z.dat" + notReplaced,
          stepFailed},
         {{"y.dat", kOther}, {"z.dat", kMaps}}},
        {"a rename, its source removed",
         {{"old.dat", kMaps}},
         [](PackageWriter& w) {
             addSourceDelta(w, "\\new.dat", {}, "\\old.dat", kMaps, kMaps);
             addRemoval(w, "\\old.dat", kMaps);
         },
         "new.dat",
         {"\\new.dat" + notWritten, stepFailed, "\\old.dat" + notRemoved, stepFailed},
         {{"old.dat", kMaps}}},
    };
    // 1 GiB is far above the few thousand bytes of any case, so the byte budget does not end the
    // step between the entries.
    limits.stepBytes = 1u << 30;  // the whole pass in one step
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directory(root);
        writeTree(c.oldTree);
        PackageWriter writer = newPackage();
        c.add(writer);
        host.boxes.clear();
        start(writer);
        // Leave to change the folder comes when the test likes: the patch pass writes its
        // temporary files meanwhile and holds them, so that the test can spoil a game file
        // between their writing and their renames.
        patch->askBeforeChanges();
        ASSERT_TRUE(patch->check(root.c_str()));
        // Goes on through verification (state 2) and then until the patch pass waits for leave.
        // The limit of 1000 calls turns a run that never gets there into a failed assertion below
        // instead of a hang.
        for (int calls = 0; calls < 1000 && (patch->getProcess() == 2 || !patch->waitsForChanges()); ++calls)
            patch->check("");
        ASSERT_EQ(patch->getProcess(), 3);
        ASSERT_TRUE(host.boxes.empty()) << host.boxes[0].text;
        // Whatever stands at the name now cannot be replaced by a file.
        fs::remove(path(c.failing));
        makeFolder(c.failing);
        patch->allowChanges();
        runToEnd();
        EXPECT_EQ(patch->getProcess(), 4);
        EXPECT_EQ(host.boxes.size(), c.boxes.size()) << host.boxes[0].text;
        // The size check above does not end the test, so the loop is bounded by both lists.
        for (std::size_t i = 0; i < c.boxes.size() && i < host.boxes.size(); ++i) {
            const std::string expected = (c.boxes[i][0] == '\\' ? root : "") + c.boxes[i];
            EXPECT_EQ(host.boxes[i].text.rfind(expected, 0), 0u) << host.boxes[i].text;
        }
        // Each failed file accounts for two boxes, its own and the general one: four boxes mean 2
        // failures, the six of the chain mean 3.
        EXPECT_EQ(patch->getFailedCount(), c.boxes.size() / 2);
        for (const auto& [name, content] : c.after) EXPECT_TRUE(exists(name) && readFile(name) == content) << name;
        // The folder for temporary files must be gone even though some of them were not renamed
        // into place.
        EXPECT_FALSE(exists(".~pt"));
    }
}
