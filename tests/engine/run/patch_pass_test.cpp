// The patch pass: the file image, records, new files, failures that leave the old file
// whole, and the temporary files of the replacement.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "engine_fixture.h"

namespace {

using Probe = PatchClassProbe;

// A kind of first change a run makes, as a package entry, for the tests of the hook before
// changes.
struct Change {
    const char* name;
    void (*add)(package::PackageWriter& writer);
};

class PatchPassTest : public EngineTest {
protected:
    // Verifies and patches the whole package from the scratch folder.
    void run(const package::PackageWriter& writer) {
        start(writer);
        ASSERT_TRUE(patch->check(root.c_str()));
        runPass();
        ASSERT_EQ(patch->getProcess(), 3) << "verification stopped";
        runPass();
        ASSERT_EQ(patch->getProcess(), 4);
    }
    // The first changes a run makes: a game file replaced, a folder made, a file removed.
    static std::vector<Change> firstChanges() {
        return {
            {"replace", [](package::PackageWriter& w) { addDiff(w, "\\a", bytesOf("old a"), bytesOf("new a")); }},
            {"folder", [](package::PackageWriter& w) {
                 w.addNewFileEntry("\\new dir\\b", reinterpret_cast<const unsigned char*>("b"), 1);
             }},
            {"remove", [](package::PackageWriter& w) { w.addRemovalEntry("\\c", 5, crcOf(bytesOf("old c"))); }},
        };
    }
    // The folder of the hook's tests as it was (its new files n0... gone), and a package making
    // every change of `changes`, `first` first, started.
    void startChanges(const Change& first, const std::vector<Change>& changes) {
        for (int i = 0; i < 70; ++i) std::filesystem::remove(path("n" + std::to_string(i)));
        std::filesystem::remove_all(path("new dir"));
        writeFile("a", bytesOf("old a"));
        writeFile("c", bytesOf("old c"));
        package::PackageWriter writer = newPackage();
        first.add(writer);
        for (const Change& other : changes)
            if (other.name != first.name) other.add(writer);
        start(writer);
    }
    // After the hook's test: every change of firstChanges() made, or none, and nothing left over.
    void expectChanges(bool made) {
        EXPECT_EQ(unchanged(), !made);
        if (made) {
            EXPECT_EQ(readFile("a"), bytesOf("new a"));
            EXPECT_EQ(readFile("new dir/b"), bytesOf("b"));
            EXPECT_FALSE(exists("c"));
        }
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(patch->getFailedCount(), 0u);
        EXPECT_TRUE(leftovers().empty());
    }

public:
    // The folder of the hook's test: a, c and no "new dir".
    bool unchanged() const { return readFile("a") == bytesOf("old a") && exists("c") && !exists("new dir"); }
    using EngineTest::exists;

protected:
    // Temporary files (their folder stays while the run goes on).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& item : std::filesystem::recursive_directory_iterator(root))
            if (item.is_regular_file() && isTemporaryName(item.path().lexically_relative(root).string())) found.push_back(item.path().string());
        return found;
    }
};

TEST_F(PatchPassTest, DiffEntriesOfEveryShape) {
    struct Case {
        const char* name;
        Bytes oldContent;
        Bytes newContent;
    };
    // One base of 5000 bytes serves most of the cases: changed in place at 0, 2500 and 4999, grown
    // to 5300, cut to 1234 with byte 7 set to zero, cut to its first 10 bytes (only the size
    // differs, no byte does) and cut to nothing.
    Bytes big = pattern(5000, 1);
    Bytes bigChanged = big;
    bigChanged[0] ^= 0xFF;
    bigChanged[2500] ^= 0xFF;
    bigChanged[4999] ^= 0xFF;
    Bytes grown = big;
    grown.insert(grown.end(), 300, 0xAB);
    Bytes shrunk(big.begin(), big.begin() + 1234);
    shrunk[7] = 0;
    std::vector<Case> cases = {
        {"\\same size, first middle and last byte", big, bigChanged},
        {"\\growing", big, grown},
        {"\\shrinking", big, shrunk},
        {"\\shrinking without records", big, Bytes(big.begin(), big.begin() + 10)},
        {"\\to empty", big, {}},
        {"\\one byte", bytesOf("x"), bytesOf("y")},
    };
    package::PackageWriter writer = newPackage();
    for (const Case& c : cases) {
        // Entry names begin with a backslash that stands for the game folder; + 1 steps over it to
        // get the name the fixture's file helpers take.
        writeFile(c.name + 1, c.oldContent);
        addDiff(writer, c.name, c.oldContent, c.newContent);
    }
    run(writer);
    for (const Case& c : cases) EXPECT_EQ(readFile(c.name + 1), c.newContent) << c.name;
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(patch->getFailedCount(), 0u);
    EXPECT_EQ(Probe::count(*patch), 0u);
    // The path of the last entry stays readable after the run has ended.
    EXPECT_EQ(std::string(patch->getCurrentPath()), root + "\\one byte");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PatchPassTest, WorkedExampleEntry) {
    // A 20-byte file becomes 22 bytes: byte 2 set to 41, 42 43 appended; the entry in hex.
    const Bytes oldContent = bytesOf("abcdefghijklmnopqrst");
    writeFile("a.bin", oldContent);
    const std::uint32_t crc = crcOf(oldContent);
    // In order: new size 0x16 (22), old size 0x14 (20), the old file's CRC with its low byte
    // first, a zero field, name length 7 (six characters and the closing zero), the name, payload
    // size 0x13 (19). Each record is a length, an offset and its data: 4 + 4 + 1 and 4 + 4 + 2
    // make the 19. The second offset, 0x14, is the old end of the file, so its two bytes are
    // appended.
    const Bytes entry = {
        0x16, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
        static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
        static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24),
        0x00, 0x00, 0x00, 0x00,
        0x07, 0x00, 0x00, 0x00, '\\', 'a', '.', 'b', 'i', 'n', 0x00,
        0x13, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x41,
        0x02, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x42, 0x43};
    ASSERT_EQ(entry.size(), 50u);
    Bytes whole = newPackage().image();
    whole.insert(whole.end(), entry.begin(), entry.end());
    // The entry was appended by hand, so the count must be raised too. It is a little-endian
    // 32-bit field at 128; the package had no entries, so setting the low byte is enough.
    whole[128] = 1;
    start(whole);
    patch->check(root.c_str());
    runPass();
    runPass();
    ASSERT_EQ(patch->getProcess(), 4);
    EXPECT_EQ(readFile("a.bin"), bytesOf("abAdefghijklmnopqrstBC"));
}

TEST_F(PatchPassTest, ZeroLengthRecordBeyondNewSizeWritesNothing) {
    const Bytes content = bytesOf("0123456789");
    writeFile("z", content);
    package::PackageWriter writer = newPackage();
    // The second record starts at 17, past the 10-byte file, but has no data and so is no error.
    // The first one must still be applied: had the entry failed, the file would have kept its
    // "23".
    writer.addDiffEntry("\\z", 10, crcOf(content), 10, {{2, bytesOf("ab")}, {17, {}}});
    run(writer);
    EXPECT_EQ(readFile("z"), bytesOf("01ab456789"));
}

TEST_F(PatchPassTest, NewFileEntriesCreateOrReplace) {
    writeFile("existing", bytesOf("a much longer old content"));
    makeFolder("sub dir");
    package::PackageWriter writer = newPackage();
    // Three bytes replace 25, so any tail of the old content would show. No box is expected
    // either: a new file entry takes the place of a different file without a question.
    writer.addNewFileEntry("\\existing", reinterpret_cast<const unsigned char*>("new"), 3);
    writer.addNewFileEntry("\\sub dir\\created", reinterpret_cast<const unsigned char*>("made"), 4);
    writer.addNewFileEntry("\\empty", nullptr, 0);
    run(writer);
    EXPECT_EQ(readFile("existing"), bytesOf("new"));
    EXPECT_EQ(readFile("sub dir/created"), bytesOf("made"));
    EXPECT_EQ(readFile("empty"), Bytes{});
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(PatchPassTest, EntriesAtOddOffsetsReadTheSame) {
    // Names of odd lengths put every later field off alignment.
    package::PackageWriter writer = newPackage();
    // With the closing zero the names take 3 to 7 bytes, which covers every remainder modulo 4.
    std::vector<std::string> names = {"\\a", "\\bb", "\\ccc", "\\dddd", "\\eeeee"};
    for (const std::string& name : names) {
        const Bytes oldContent = bytesOf("old " + name);
        writeFile(name.substr(1), oldContent);
        addDiff(writer, name, oldContent, bytesOf("the new " + name));
    }
    run(writer);
    for (const std::string& name : names) EXPECT_EQ(readFile(name.substr(1)), bytesOf("the new " + name));
}

TEST_F(PatchPassTest, FileShorterThanExpectedAfterWaiverGetsZeroBytes) {
    writeFile("short", bytesOf("abc"));
    package::PackageWriter writer = newPackage();
    // The entry declares 6 old bytes and the file has 3, so the run needs the queued yes answers
    // to get past verification. The result is still 6 bytes long: X from the record, "bc" from the
    // file, and zeros where the file had nothing.
    writer.addDiffEntry("\\short", 6, 0, 6, {{0, bytesOf("X")}});
    host.answers = {platform::kAnswerYes, platform::kAnswerYes};
    run(writer);
    EXPECT_EQ(readFile("short"), (Bytes{'X', 'b', 'c', 0, 0, 0}));
}

TEST_F(PatchPassTest, FileThatVanishedBeforeItsTurnIsReportedAndTheRestPatched) {
    package::PackageWriter writer = newPackage();
    for (const char* name : {"1", "2", "3"}) {
        writeFile(name, bytesOf(std::string("old ") + name));
        addDiff(writer, std::string("\\") + name, bytesOf(std::string("old ") + name), bytesOf(std::string("new ") + name));
    }
    start(writer);
    patch->check(root.c_str());
    runPass();
    // Removed only now, because a file missing during verification would stop the run before
    // anything is patched.
    std::filesystem::remove(path("2"));
    int calls = 0;
    while (patch->getProcess() == 3) {
        EXPECT_TRUE(patch->check(""));
        ++calls;
    }
    // The state leaves 3 on the fourth call, one more than there are entries; the entry that fails
    // does not cut the pass short, and check() returns true for it as well.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(readFile("1"), bytesOf("new 1"));
    EXPECT_EQ(readFile("3"), bytesOf("new 3"));
    EXPECT_FALSE(exists("2"));
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, root + "\\2:\nНе могу открыть файл!");
    EXPECT_EQ(host.boxes[0].caption, "Ошибка!");
    EXPECT_EQ(host.boxes[1].caption, "Error!");
    EXPECT_EQ(host.boxes[1].text,
              "Ошибка во врмея установки патча!\nФайлы игры могут быть повреждены!\n"
              "Процесс продолжится после нажатия кнопки...");
    EXPECT_EQ(patch->getFailedCount(), 1u);
}

TEST_F(PatchPassTest, TargetsThatCannotBeWrittenAreReportedAndLeftAlone) {
    // A target that is a folder; a new file in folders that do not exist yet is written.
    makeFolder("is a folder");
    writeFile("fine", bytesOf("old"));
    package::PackageWriter writer = newPackage();
    writer.addNewFileEntry("\\no such folder\\deeper\\file", reinterpret_cast<const unsigned char*>("x"), 1);
    // This passes verification and fails only when it is written. The run still reaches state 4,
    // and the entry after it is patched.
    writer.addNewFileEntry("\\is a folder", reinterpret_cast<const unsigned char*>("x"), 1);
    addDiff(writer, "\\fine", bytesOf("old"), bytesOf("new"));
    run(writer);
    EXPECT_EQ(patch->getFailedCount(), 1u);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, root + "\\is a folder:\nНе могу записать файл!\nФайл оставлен без изменений.");
    EXPECT_TRUE(std::filesystem::is_directory(path("is a folder")));
    EXPECT_EQ(readFile("no such folder/deeper/file"), bytesOf("x"));
    EXPECT_EQ(readFile("fine"), bytesOf("new"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PatchPassTest, WriteThatFailsPartWayLeavesTheOldFile) {
    const Bytes oldContent = pattern(1000, 3);
    // The new content has to be larger than the 65,536-byte limit set below, or the write would
    // succeed.
    const Bytes newContent = pattern(200000, 4);
    writeFile("big", oldContent);
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\big", oldContent, newContent);
    start(writer);
    patch->check(root.c_str());
    runPass();
    ASSERT_EQ(patch->getProcess(), 3);

    // The file-size limit makes the write fail after 64 KiB, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards.
    limited.rlim_cur = 64 * 1024;
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // engine can handle, so this has to come before the limit is set.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // One call takes the only entry through its failure and both boxes. The limit holds for the
    // whole process, so it is lifted before anything is checked.
    patch->check("");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(readFile("big"), oldContent);
    EXPECT_TRUE(leftovers().empty());
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, root + "\\big:\nНе могу записать файл!\nФайл оставлен без изменений.");
    EXPECT_EQ(patch->getFailedCount(), 1u);
}

TEST_F(PatchPassTest, TemporaryFileOfAnInterruptedRunIsCleanedUp) {
    writeFile("game.dat", bytesOf("old"));
    writeFile(".~pt/game.dat", bytesOf("half"));
    writeFile(".~pt/lost.dat", bytesOf("half"));
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\game.dat", bytesOf("old"), bytesOf("new"));
    addDiff(writer, "\\lost.dat", bytesOf("old"), bytesOf("new"));
    writeFile("lost.dat", bytesOf("old"));
    start(writer);
    patch->check(root.c_str());
    runPass();
    std::filesystem::remove(path("lost.dat"));  // fails to open, but its leftover still goes
    runPass();
    EXPECT_EQ(readFile("game.dat"), bytesOf("new"));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(exists(".~pt"));
}

TEST_F(PatchPassTest, ChangesWaitForTheCallersLeaveAndNothingChangesWhenItIsRefused) {
    // Whichever change comes first (a game file replaced, a folder made, a file removed), the
    // run asks once for leave before it; a refusal stops the run with the folder as it was.
    const std::vector<Change> changes = firstChanges();
    for (const Change& first : changes) {
        for (const bool allow : {true, false}) {
            SCOPED_TRACE(std::string(first.name) + (allow ? " allowed" : " refused"));
            startChanges(first, changes);
            patch->askBeforeChanges();
            ASSERT_TRUE(patch->check(root.c_str()));
            int asked = 0;
            bool unchangedWhenAsked = false;
            for (int calls = 0; patch->getProcess() != 0 && patch->getProcess() != 4 && calls < 100000; ++calls) {
                patch->check("");
                if (!patch->asksForChanges()) continue;
                if (++asked == 1) unchangedWhenAsked = unchanged();
                if (allow) patch->allowChanges();
                else patch->refuseChanges();
            }
            EXPECT_EQ(asked, 1);
            EXPECT_TRUE(unchangedWhenAsked);
            EXPECT_EQ(patch->getProcess(), allow ? 4 : 0);
            expectChanges(allow);
            EXPECT_FALSE(exists(".~pt"));
        }
    }
}

TEST_F(PatchPassTest, ChangesNotYetAllowedWaitForALaterStepWithNothingChanged) {
    // No answer comes for a while: the pass writes its temporary files on, each step ends at
    // the first change, and the answer that comes then decides as a first one would. More new
    // files than a step's finished files can hold make the pass wait for room too.
    std::vector<Change> changes = firstChanges();
    changes.push_back({"many new files", [](package::PackageWriter& w) {
                           for (int i = 0; i < 70; ++i) {
                               const std::string name = "\\n" + std::to_string(i);
                               w.addNewFileEntry(name.c_str(), reinterpret_cast<const unsigned char*>("n"), 1);
                           }
                       }});
    for (const Change& first : changes) {
        for (const bool allow : {true, false}) {
            SCOPED_TRACE(std::string(first.name) + (allow ? " allowed" : " refused"));
            startChanges(first, changes);
            patch->askBeforeChanges();
            ASSERT_TRUE(patch->check(root.c_str()));
            int asked = 0;
            int heldSteps = 0;
            bool changedWhileWaiting = false;
            for (int calls = 0; patch->getProcess() != 0 && patch->getProcess() != 4 && calls < 100000; ++calls) {
                patch->check("");
                if (!patch->asksForChanges()) continue;
                if (patch->waitsForChanges()) ++heldSteps;
                if (++asked <= 100) {
                    if (!unchanged() || exists("n0")) changedWhileWaiting = true;
                    continue;
                }
                if (allow) patch->allowChanges();
                else patch->refuseChanges();
            }
            EXPECT_GT(asked, 100);
            // Steps that could do nothing else but wait for the answer.
            EXPECT_GT(heldSteps, 0);
            EXPECT_LE(heldSteps, 101);
            EXPECT_FALSE(changedWhileWaiting);
            EXPECT_EQ(patch->getProcess(), allow ? 4 : 0);
            EXPECT_EQ(exists("n69"), allow);
            expectChanges(allow);
        }
    }
}

TEST_F(PatchPassTest, ARunThatChangesNothingNeverAsksForLeave) {
    // Verification finds the new file there already (a delta entry stores its CRC).
    writeFile("a", bytesOf("new a"));
    package::PackageWriter writer = newPackage();
    addDelta(writer, "\\a", bytesOf("old a"), bytesOf("new a"));
    start(writer);
    patch->askBeforeChanges();
    ASSERT_TRUE(patch->check(root.c_str()));
    for (int calls = 0; patch->getProcess() != 0 && patch->getProcess() != 4 && calls < 100000; ++calls) {
        patch->check("");
        EXPECT_FALSE(patch->asksForChanges());
    }
    EXPECT_EQ(patch->getProcess(), 4);
}

}  // namespace

// A package with a folder of its own called `.~pt` (an entry's or a source's, in any letter
// case) keeps every temporary file beside its game file, so that no game folder is taken for
// a temporary one; any other package writes them into the folder's `.~pt` folder.
TEST_F(PatchPassTest, APackageWithAFolderOfTheTemporaryNameKeepsTemporaryFilesBesideTheirFiles) {
    const Bytes oldA = pattern(3000, 3);
    const Bytes newA = pattern(3000, 5);
    const Bytes source = pattern(2000, 7);
    const struct {
        const char* what;
        const char* extra;  // a new file's name, or a source's with `fromSource`
        bool fromSource;
        bool beside;
    } cases[] = {
        {"an entry in a game folder .~pt", "\\.~pt\\x", false, true},
        {"an entry deeper, in capitals", "\\data\\.~PT\\x", false, true},
        {"a source in a game folder .~pt", "\\sub\\.~pt\\src", true, true},
        {"no such folder", "\\data\\x.~pt.bak", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root);
        std::filesystem::create_directory(root);
        writeFile("a", oldA);
        package::PackageWriter writer = newPackage();
        addDiff(writer, "\\a", oldA, newA);
        std::string extra = std::string(c.extra + 1);
        for (char& ch : extra)
            if (ch == '\\') ch = '/';
        if (c.fromSource) {
            writeFile(extra, source);
            addSourceDelta(writer, "\\b", {}, c.extra, source, pattern(2000, 8));
        } else {
            writer.addNewFileEntry(c.extra, reinterpret_cast<const unsigned char*>("x"), 1);
        }
        limits.chunkBytes = 256;
        start(writer);
        ASSERT_TRUE(patch->check(root.c_str()));
        runPass();
        ASSERT_EQ(patch->getProcess(), 3);
        patch->check("");
        ASSERT_EQ(std::string(patch->getCurrentPath()), root + "\\a");
        ASSERT_GE(patch->getFilePercent(), 0);
        EXPECT_EQ(exists("a.~pt"), c.beside);
        EXPECT_EQ(exists(".~pt/a"), !c.beside);
        runToEnd();
        EXPECT_EQ(patch->getProcess(), 4);
        EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
        EXPECT_EQ(readFile("a"), newA);
        EXPECT_EQ(exists(extra), true);
        EXPECT_FALSE(exists("a.~pt"));
        EXPECT_EQ(exists(".~pt"), std::string(c.extra).rfind("\\.~pt\\", 0) == 0);
    }
}

// Windows without long paths takes a folder it makes up to 248 characters and a path up to
// 259: a file whose folder's `.~pt` or whose temporary path in it would pass them writes its
// temporary file beside itself instead.
TEST_F(PatchPassTest, TheTemporaryFolderIsUsedOnlyWithinWindowsLimits) {
    const struct {
        std::size_t folderLength;  // of the file's folder, the game folder's path included
        std::size_t pathLength;
        bool inFolder;
    } cases[] = {{root.size() + 2, 254, true}, {root.size() + 2, 255, false}, {243, 245, true}, {244, 246, false}};
    const Bytes content = pattern(3000, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE("folder " + std::to_string(c.folderLength) + ", path " + std::to_string(c.pathLength));
        std::filesystem::remove_all(root);
        std::filesystem::create_directory(root);
        // The folders below the game folder, in pieces a file system takes.
        std::string folder;
        std::size_t left = c.folderLength - root.size();
        while (left > 202) {
            folder += "/" + std::string(100, 'a');
            left -= 101;
        }
        if (left > 101) {
            folder += "/" + std::string(left / 2 - 1, 'b');
            left -= left / 2;
        }
        folder += "/" + std::string(left - 1, 'c');
        const std::string file = std::string(c.pathLength - c.folderLength - 1, 'f');
        const std::string relative = folder.substr(1) + "/" + file;
        std::string name = "/" + relative;
        for (char& ch : name)
            if (ch == '/') ch = '\\';
        ASSERT_EQ(root.size() + name.size(), c.pathLength);
        package::PackageWriter writer = newPackage();
        writer.addNewFileEntry(name, content.data(), static_cast<std::uint32_t>(content.size()));
        limits.chunkBytes = 256;
        start(writer);
        ASSERT_TRUE(patch->check(root.c_str()));
        runPass();
        ASSERT_EQ(patch->getProcess(), 3);
        patch->check("");
        ASSERT_GE(patch->getFilePercent(), 0);
        EXPECT_EQ(exists(folder.substr(1) + "/.~pt/" + file), c.inFolder);
        EXPECT_EQ(exists(relative + ".~pt"), !c.inFolder);
        runToEnd();
        EXPECT_EQ(patch->getProcess(), 4);
        EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
        EXPECT_EQ(readFile(relative), content);
        EXPECT_TRUE(leftovers().empty());
        EXPECT_FALSE(exists(folder.substr(1) + "/.~pt"));
    }
}
