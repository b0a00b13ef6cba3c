// apply with entries whose copies read another old file: renamed, moved and split files end up
// as the new version and their sources go with the removals after them; a source the user
// changed is asked about, and waived it leaves the file unwritten and the source in place
// (exit code 2); a second run after an interruption completes without a question.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "format/package_writer.h"
#include "crc/crc32.h"
#include "delta_test_data.h"
#include "orvpatch_fixture.h"

namespace {

using package::PackageWriter;

// The fixture's byte string and the delta helpers' byte type differ, so content is copied over
// element by element.
delta_test::Bytes bytes(const Bytes& text) { return delta_test::Bytes(text.begin(), text.end()); }

// The entry `name` made from the old file `source`; `own` is the entry's own old file.
void addMove(PackageWriter& w, const std::string& name, const std::string& source, const Bytes& sourceContent,
             const Bytes& fresh, const Bytes& own = {}) {
    // The helper takes the target's own old content ahead of the source's name and content. An
    // empty `own` goes with a target that the old version did not have.
    delta_test::addSourceDelta(w, name, bytes(own), source, bytes(sourceContent), bytes(fresh));
}

// A removal carries the size and CRC32 of the old file, not its bytes, so `content` must be
// exactly what the old version held. The size is narrowed to 32 bits.
void addRemoval(PackageWriter& w, const std::string& name, const Bytes& content) {
    w.addRemovalEntry(name, static_cast<std::uint32_t>(content.size()),
                      Crc32(reinterpret_cast<const unsigned char*>(content.data()), static_cast<std::uint32_t>(content.size())));
}

// Packages are put together entry by entry with PackageWriter instead of by the build command,
// which lets a test fix the order of entries and the spelling of a source's name. Each run uses
// the same p.pkg and the same folder "game".
class ApplyMoves : public OrvpatchTest {
protected:
    // Writes the package, then applies it to the folder "game".
    RunResult apply(const PackageWriter& w, bool yes) {
        // The writer is only read and p.pkg is written anew on each call, so one writer can serve
        // several runs.
        const std::vector<unsigned char> image = w.image();
        writeFile(path("p.pkg"), Bytes(image.begin(), image.end()));
        std::vector<std::string> args = {"apply", path("p.pkg"), path("game")};
        if (yes) args.push_back("--yes");
        return run(args);
    }
    // False for a missing path as well as for a plain file.
    bool isFolder(const std::string& relative) const {
        struct stat info;
        return ::stat(path("game/" + relative).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
};

// The halves are cut from kPak, 15000 and 25000 bytes, and joined they give it back. They must
// stay defined below it, as constants in one file are initialised in order of definition.
const Bytes kPak = randomBytes(40000, 5);
const Bytes kHalf1 = kPak.substr(0, 15000);
const Bytes kHalf2 = kPak.substr(15000);

}  // namespace

TEST_F(ApplyMoves, FolderPairsBecomeTheNewVersion) {
    struct Case {
        const char* what;
        Tree oldTree;
        // Fills a fresh writer for the case; the order of its calls is the order of the entries.
        std::function<void(PackageWriter&)> add;
        Tree newTree;
        // Folders that must be gone once the first run has moved their last file out.
        std::vector<std::string> goneFolders;
    };
    const std::vector<Case> cases = {
        {"a rename",
         {{"data/maps.pak", kPak}, {"data/readme.txt", "read me"}},
         [](PackageWriter& w) {
             addMove(w, "\\data\\maps-v2.pak", "\\data\\maps.pak", kPak, kPak);
             addRemoval(w, "\\data\\maps.pak", kPak);
         },
         {{"data/maps-v2.pak", kPak}, {"data/readme.txt", "read me"}},
         {}},
        {"a move across folders, its source named in other letter case",
         {{"a/b/file.bin", kPak}, {"a/other.txt", "other"}},
         [](PackageWriter& w) {
             // The folder holds a/b/file.bin, so the source is found only if letter case is
             // ignored. Afterwards a/b is empty and must go, while a stays because of other.txt.
             addMove(w, "\\c\\d\\file.bin", "\\A\\B\\FILE.bin", kPak, kPak + "x");
             addRemoval(w, "\\a\\b\\file.bin", kPak);
         },
         {{"c/d/file.bin", kPak + "x"}, {"a/other.txt", "other"}},
         {"a/b"}},
        {"a split",
         {{"data/all.pak", kPak}},
         [](PackageWriter& w) {
             // Both targets read all.pak, so its one removal comes after the second of them. The
             // folder data/two does not exist beforehand.
             addMove(w, "\\data\\one.pak", "\\data\\all.pak", kPak, kHalf1);
             addMove(w, "\\data\\two\\two.pak", "\\data\\all.pak", kPak, kHalf2);
             addRemoval(w, "\\data\\all.pak", kPak);
         },
         {{"data/one.pak", kHalf1}, {"data/two/two.pak", kHalf2}},
         {}},
        {"two files that swap content, one side stored whole",
         {{"a.dat", kHalf1}, {"b.dat", kHalf2}},
         [](PackageWriter& w) {
             // a.dat comes first, while b.dat still holds kHalf2. Once a.dat is replaced, kHalf1
             // is no longer in the folder under that name, so b.dat brings its content in the
             // package. Both names live on, so nothing is removed.
             addMove(w, "\\a.dat", "\\b.dat", kHalf2, kHalf2, kHalf1);
             w.addNewFileEntry("\\b.dat", reinterpret_cast<const unsigned char*>(kHalf1.data()),
                               static_cast<std::uint32_t>(kHalf1.size()));
         },
         {{"a.dat", kHalf2}, {"b.dat", kHalf1}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(("rm -rf " + path("game")).c_str()), 0);
        writeTree(path("game"), c.oldTree);
        PackageWriter w("T", "Key", "Value");
        c.add(w);
        const RunResult first = apply(w, false);
        EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
        EXPECT_EQ(readTree(path("game")), c.newTree);
        for (const std::string& folder : c.goneFolders) EXPECT_FALSE(isFolder(folder)) << folder;
        // Without --yes any question would be answered no and stop the run.
        const RunResult second = apply(w, false);
        // By now the sources are gone or, in the swap, hold other content, so targets that are
        // already new must be accepted without them.
        EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
        EXPECT_EQ(readTree(path("game")), c.newTree);
    }
}

TEST_F(ApplyMoves, ASourceTheUserChangedIsAskedAboutAndWaivedLeavesTheFileUnwritten) {
    Bytes mine = kPak;
    // One flipped bit keeps the size at 40000 bytes, so only the CRC can tell the file from the
    // expected one.
    mine[20000] = static_cast<char>(mine[20000] ^ 1);
    const Tree game = {{"data/maps.pak", mine}, {"b.txt", "before"}};
    PackageWriter w("T", "Key", "Value");
    addMove(w, "\\data\\v2\\maps.pak", "\\data\\maps.pak", kPak, kPak);
    // An entry that does not depend on the changed source: untouched by the refused run, written
    // by the waived one. 5 is the length of "after" without its terminating zero.
    w.addNewFileEntry("\\b.txt", reinterpret_cast<const unsigned char*>("after"), 5);
    addRemoval(w, "\\data\\maps.pak", kPak);

    writeTree(path("game"), game);
    const RunResult refused = apply(w, false);
    EXPECT_EQ(refused.exitCode, 3) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(path("game") + "/data/maps.pak:\nНе совпадает CRC!"), std::string::npos) << refused.err;
    EXPECT_EQ(readTree(path("game")), game);

    // Runs on the same folder, which the refused run has just been shown to leave as it was.
    const RunResult waived = apply(w, true);
    EXPECT_EQ(waived.exitCode, 2) << waived.out << waived.err;
    EXPECT_NE(waived.out.find(path("game") + "/data/v2/maps.pak:\nCRC нового файла не совпадает с CRC из патча!"),
              std::string::npos)
        << waived.out;
    // Neither a folder nor a file may stand under the target's name.
    EXPECT_FALSE(isFolder("data/v2/maps.pak") || readTree(path("game")).count("data/v2/maps.pak"));
    EXPECT_EQ(readFile(path("game/b.txt")), "after");
    // Its source is not removed after it: nothing of its content would be left.
    EXPECT_NE(waived.out.find(path("game") + "/data/maps.pak:\nФайл не удалён: новый файл из него не записан!"),
              std::string::npos)
        << waived.out;
    EXPECT_EQ(readFile(path("game/data/maps.pak")), mine);
    // The two are the move and the removal of its source; b.txt is the third.
    EXPECT_NE(waived.err.find("2 of 3 files could not be patched"), std::string::npos) << waived.err;
}

// What an interrupted run leaves between the steps of a move: a second run completes it.
TEST_F(ApplyMoves, ASecondRunAfterAnInterruptionCompletesTheMove) {
    struct Case {
        const char* what;
        Tree game;
    };
    // Each state must lead to the same tree. In the third the source is already missing, so the
    // finished target alone has to satisfy the run; in the last, the temporary file holds only 100
    // of the 40001 bytes and must not pass for the new file.
    const std::vector<Case> cases = {
        {"nothing done yet", {{"data/maps.pak", kPak}}},
        {"the target written", {{"data/maps.pak", kPak}, {"new/maps.pak", kPak + "!"}}},
        {"the target written, the source removed", {{"new/maps.pak", kPak + "!"}}},
        {"the target's temporary file left", {{"data/maps.pak", kPak}, {"new/.~pt/maps.pak", kPak.substr(0, 100)}}},
    };
    PackageWriter w("T", "Key", "Value");
    addMove(w, "\\new\\maps.pak", "\\data\\maps.pak", kPak, kPak + "!");
    addRemoval(w, "\\data\\maps.pak", kPak);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(("rm -rf " + path("game")).c_str()), 0);
        writeTree(path("game"), c.game);
        const RunResult result = apply(w, false);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.err.find("Рекомендуется"), std::string::npos) << result.err;
        EXPECT_EQ(readTree(path("game")), (Tree{{"new/maps.pak", kPak + "!"}}));
        // Removing maps.pak empties data, which must go too. In the third case the folder was
        // never created.
        EXPECT_FALSE(isFolder("data"));
    }
}
