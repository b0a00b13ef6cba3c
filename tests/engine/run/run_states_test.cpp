// The run object: construction, the registry pre-fill, folder acceptance and the state
// transitions of check().
#include <cstring>
#include <filesystem>

#include "engine_fixture.h"

namespace {

using Probe = PatchClassProbe;

// After the 132-byte header each string takes a 4-byte length and then its bytes with the
// terminating zero. The key's 127 characters are stored as 128 bytes and "Value" as 6, so the
// entries start at 132 + 132 + 10 = 274, and construction has to stop there without consuming \a.
TEST_F(EngineTest, ConstructionReadsStringsAndStopsAtTheFirstEntry) {
    package::PackageWriter writer("Title", std::string(127, 'K'), "Value");
    writer.addNewFileEntry("\\a", nullptr, 0);
    PatchClass& run = start(writer);
    // 132 + (4 + 128) + (4 + 6): the key fills regKey to its last byte.
    EXPECT_EQ(index.entriesPos(), 132u + 4 + 128 + 4 + 6);
    EXPECT_EQ(Probe::regKey(run), std::string(127, 'K'));
    EXPECT_EQ(Probe::regValue(run), "Value");
    EXPECT_EQ(run.getProcess(), 0);
    EXPECT_STREQ(run.getTitle(), "Title");
    EXPECT_STREQ(run.getCurrentPath(), "");
}

// The 132 zero bytes are the header and the 8 after them are two lengths of zero. Nothing follows
// a zero length, not even a terminator, so the entries start at 132 + 4 + 4 = 140.
TEST_F(EngineTest, EmptyStringsReadAsEmptyTexts) {
    // L = 0: an empty text, and the read offset moves by 4 only.
    Bytes raw(132, 0);
    raw.insert(raw.end(), 8, 0);
    start(raw);
    EXPECT_EQ(index.entriesPos(), 140u);
    EXPECT_EQ(Probe::regKey(*patch), "");
    EXPECT_EQ(Probe::regValue(*patch), "");
}

TEST_F(EngineTest, RegistryValuePrefillsTheFolder) {
    host.registry[{"SOFTWARE\\Quorvel\\Game", "InstallPath"}] = "C:\\Games\\Quorvel";
    PatchClass& run = start(newPackage());
    char folder[256] = "untouched";
    ASSERT_TRUE(run.getGamePath(folder));
    EXPECT_STREQ(folder, "C:\\Games\\Quorvel");
    // The capacity offered to the host equals the size of the caller's array, which bounds how
    // much of a registry text may be put there.
    EXPECT_EQ(host.offeredCapacity, 256u);
}

TEST_F(EngineTest, MissingRegistryValueLeavesTheCallersTextUntouched) {
    PatchClass& run = start(newPackage());
    // The preset text tells a buffer left alone from one overwritten with an empty string, which
    // the false result alone would not show.
    char folder[256] = "untouched";
    EXPECT_FALSE(run.getGamePath(folder));
    EXPECT_STREQ(folder, "untouched");
}

// Texts shorter than two characters are refused, without a box. From an accepted one a single
// backslash is dropped, so a folder ending in two keeps one of them.
TEST_F(EngineTest, FolderTextsAreStoredWithoutOneTrailingBackslash) {
    makeFolder("Games");
    const std::string games = root + "\\Games";
    struct Case {
        std::string text;
        bool accepted;
        std::string stored;
    } cases[] = {
        {"", false, ""},
        {"C", false, ""},
        {games, true, games},
        {games + "\\", true, games},
        {games + "\\\\", true, games + "\\"},
    };
    for (const Case& c : cases) {
        // Each case needs a new run: an accepted folder moves the run to state 2, where check()
        // ignores its text.
        PatchClass& run = start(newPackage());
        EXPECT_EQ(run.check(c.text.c_str()), c.accepted) << c.text;
        EXPECT_EQ(Probe::gamePath(run), c.stored) << c.text;
        EXPECT_EQ(run.getProcess(), c.accepted ? 2 : 0) << c.text;
    }
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(EngineTest, AGameFolderThatIsNotThereIsRefusedWithOneBox) {
    writeFile("a file", bytesOf("not a folder"));
    for (const std::string& folder : {root + "\\Gmaes", root + "\\a file"}) {
        SCOPED_TRACE(folder);
        host.boxes.clear();
        package::PackageWriter writer = newPackage();
        // An entry in a subfolder gives a run that wrongly went on something to create, which the
        // checks for Gmaes and sub would then find.
        writer.addNewFileEntry("\\sub\\n.txt", reinterpret_cast<const unsigned char*>("n"), 1);
        PatchClass& run = start(writer);
        EXPECT_FALSE(run.check(folder.c_str()));
        EXPECT_EQ(run.getProcess(), 0);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, folder + ":\nКаталог не найден!\nПожалуйста, укажите каталог, где установлена игра.");
        EXPECT_FALSE(exists("Gmaes"));
        EXPECT_FALSE(exists("sub"));
    }
}

TEST_F(EngineTest, FolderTextLongerThan255IsRefused) {
    PatchClass& run = start(newPackage());
    // Root, separator and filler add up to exactly 255: a root of 20 characters gets 234 letters,
    // since 20 + 1 + 234 = 255. One more letter makes the refused text of 256.
    const std::string longest = root + "/" + std::string(255 - root.size() - 1, 'a');
    const std::string tooLong = longest + "b";
    makeFolder(longest.substr(root.size() + 1));
    EXPECT_FALSE(run.check(tooLong.c_str()));
    EXPECT_EQ(run.getProcess(), 0);
    EXPECT_EQ(Probe::gamePath(run), "");
    // The refusal left the run idle with no folder stored, so the same object can take the longest
    // text straight away.
    EXPECT_TRUE(run.check(longest.c_str()));
    EXPECT_EQ(Probe::gamePath(run), longest);
}

// Every row of the transition table, from a state reached by a real run.
TEST_F(EngineTest, TransitionTable) {
    // The values index stepsBefore further down, so a setup added or moved here needs the same
    // change there.
    enum Setup { Idle, Verifying, VerifyingLastDone, VerifyingFailing, Patching, PatchingLastDone, PatchingFailing, Finished };
    struct Row {
        const char* name;
        Setup setup;
        const char* text;
        int stateAfter;
        bool result;
        int boxes;  // shown by this call
    } rows[] = {
        {"idle, empty text", Idle, "", 0, false, 0},
        {"idle, one character", Idle, "x", 0, false, 0},
        {"idle, folder", Idle, "FOLDER", 2, true, 0},
        {"verifying, entry handled", Verifying, "", 2, true, 0},
        {"verifying, text ignored", Verifying, "/elsewhere", 2, true, 0},
        {"verifying, no entry left", VerifyingLastDone, "", 3, true, 0},
        {"verifying, step fails", VerifyingFailing, "", 0, true, 1},
        {"patching, entry applied", Patching, "", 3, true, 0},
        {"patching, no entry left", PatchingLastDone, "", 4, true, 0},
        {"patching, step fails", PatchingFailing, "", 3, true, 2},
        {"finished", Finished, "", 4, true, 0},
        {"finished, text ignored", Finished, "FOLDER", 4, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile("one", bytesOf("old one"));
        writeFile("two", bytesOf("old two"));
        package::PackageWriter writer = newPackage();
        addDiff(writer, "\\one", bytesOf("old one"), bytesOf("new one"));
        addDiff(writer, "\\two", bytesOf("old two"), bytesOf("new two"));
        PatchClass& run = start(writer);
        if (row.setup != Idle) {
            ASSERT_TRUE(run.check(root.c_str()));
        }
        // Steps taken after the folder was accepted, and whether "one" then disappears.
        const int stepsBefore[] = {0, 1, 2, 0, 3, 5, 3, 6};
        // Each step handles one entry, and noticing that none is left takes a step of its own. For
        // two entries, steps 1 and 2 verify, step 3 moves to state 3, steps 4 and 5 patch and step
        // 6 moves to state 4. Five steps therefore leave the run in state 3 with nothing left to
        // apply.
        for (int i = 0; i < stepsBefore[row.setup]; ++i) run.check("");
        // In both failing setups "one" is the next file to be handled: no verification step has
        // run yet, or the three steps so far ended just as the patch pass began.
        if (row.setup == VerifyingFailing || row.setup == PatchingFailing) std::filesystem::remove(path("one"));
        // Boxes pile up over the rows, so the row's own number is the difference across this call.
        const std::size_t boxesBefore = host.boxes.size();
        const std::string folderBefore = Probe::gamePath(run);
        // FOLDER is a placeholder, because the path of the game folder is known only when the test
        // runs.
        const bool result = run.check(std::string(row.text) == "FOLDER" ? root.c_str() : row.text);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(run.getProcess(), row.stateAfter);
        EXPECT_EQ(static_cast<int>(host.boxes.size() - boxesBefore), row.boxes);
        // The folder must survive the call, which also shows that "/elsewhere" was ignored. Idle
        // rows are left out, since an accepted text changes it there.
        if (row.setup != Idle) {
            EXPECT_EQ(Probe::gamePath(run), folderBefore);
        }
        if (row.stateAfter == 0 || row.stateAfter == 4) {
            EXPECT_EQ(Probe::count(run), 0u);
        }
        patch.reset();
        // A failing row has removed "one" already; remove() then just returns false, so no check
        // is needed.
        std::filesystem::remove(path("one"));
        std::filesystem::remove(path("two"));
    }
}

// Even with nothing to do the run passes through states 2 and 3, one call each, so a caller that
// loops on the state needs no special case for an empty package.
TEST_F(EngineTest, PackageWithoutEntriesTakesOneCallPerState) {
    PatchClass& run = start(newPackage());
    EXPECT_TRUE(run.check(root.c_str()));
    EXPECT_EQ(run.getProcess(), 2);
    EXPECT_TRUE(run.check(""));
    EXPECT_EQ(run.getProcess(), 3);
    EXPECT_TRUE(run.check(""));
    EXPECT_EQ(run.getProcess(), 4);
    EXPECT_STREQ(run.getCurrentPath(), "");
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(EngineTest, FailedVerificationKeepsTheFolderAndRestartsFromTheFirstEntry) {
    writeFile("one", bytesOf("old one"));
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\one", bytesOf("old one"), bytesOf("new one"));
    addDiff(writer, "\\missing", bytesOf("old"), bytesOf("new"));
    PatchClass& run = start(writer);
    run.check(root.c_str());
    // Two steps: the first verifies \one, the second fails on \missing and puts the run back to
    // state 0.
    EXPECT_EQ(runToEnd(), 2);
    EXPECT_EQ(run.getProcess(), 0);
    EXPECT_EQ(Probe::count(run), 0u);
    EXPECT_EQ(Probe::gamePath(run), root);
    ASSERT_EQ(host.boxes.size(), 1u);

    writeFile("missing", bytesOf("old"));
    run.check(root.c_str());
    run.check("");
    EXPECT_EQ(std::string(run.getCurrentPath()), root + "\\one");
    // One step of the second attempt is already taken. The five left are verifying \missing, the
    // move to state 3, patching the two files and the move to state 4.
    EXPECT_EQ(runToEnd(), 5);
    EXPECT_EQ(run.getProcess(), 4);
    EXPECT_EQ(readFile("one"), bytesOf("new one"));
    EXPECT_EQ(readFile("missing"), bytesOf("new"));
}

// The expected caption is spelled in numeric escapes, so its bytes do not depend on how the
// compiler encodes string literals. The missing file makes the first step fail and show the box.
TEST_F(EngineTest, TextsAreWindows1251Bytes) {
    // "Ошибка!" as the program carries it.
    const char expected[] = "\xCE\xF8\xE8\xE1\xEA\xE0!";
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\missing", bytesOf("a"), bytesOf("b"));
    PatchClass& run = start(writer);
    run.check(root.c_str());
    run.check("");
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, expected);
    EXPECT_EQ(host.boxes[0].owner, window);
    EXPECT_EQ(host.boxes[0].buttons, platform::kButtonsOk);
}

}  // namespace
