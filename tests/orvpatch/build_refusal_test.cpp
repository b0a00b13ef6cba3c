// build refuses what a package cannot hold or Windows cannot take, with one line naming the
// culprit, and leaves no output (an earlier package at that path stays as it was); warnings
// for what it can build but the user should know.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "orvpatch_fixture.h"

namespace {

// `prepare` gets the case's own folder, which holds old/ and new/.
using Prepare = std::function<void(OrvpatchTest&, const std::string& folder)>;

// One row of the refusal table. The loop below makes a valid pair in a folder of its own, lets the
// row spoil it, runs build and checks the exit code, the message and what is left on disk.
struct Refusal {
    const char* what;
    // Null where the arguments alone are at fault; the loop tests for that before calling it.
    Prepare prepare;  // on top of a small valid pair
    // A row gives either kStandard with at most one value swapped, or a list of its own when an
    // option has to be absent, unknown or extra.
    std::vector<std::string> args;  // after "build"; a leading $ stands for the case's folder
    // 1 for input that build refuses, 2 for a wrong command line. The number of lines expected on
    // stderr follows from it too, so a row with the wrong code fails twice.
    int exitCode;
    // Searched for anywhere in stderr, so a row leaves out the case's folder, which comes before
    // the path in messages about a file.
    const char* message;
};

// Adds only the expansion of a row's arguments; running the tool and handling files come from the
// fixture.
class BuildRefusal : public OrvpatchTest {
protected:
    // Puts the subcommand first and turns a row's arguments into real paths. With the folder
    // "/t/case0/", "$old" becomes "/t/case0/old" and "$patch.pkg" becomes "/t/case0/patch.pkg", so
    // the folder must end in a slash.
    std::vector<std::string> expand(const std::vector<std::string>& args, const std::string& folder) const {
        std::vector<std::string> out = {"build"};
        // Only a leading $ counts; one further on stays as it is. An empty argument passes through
        // unchanged, because arg[0] of an empty std::string is the null character.
        for (const std::string& arg : args) out.push_back(arg[0] == '$' ? folder + arg.substr(1) : arg);
        return out;
    }
};

// A complete command line that build would accept, so a row built on it fails for its own reason
// alone. The output path is the one where the loop has put an earlier package.
const std::vector<std::string> kStandard = {"$old", "$new", "-o", "$patch.pkg", "--title", "T",
                                            "--reg-key", "Software\\G", "--reg-value", "Path"};

// Copies kStandard and replaces the value that follows `option`: standardWith("-o",
// "$new/patch.pkg") changes element 3. An option that kStandard lacks leaves the list as it was,
// and the row would then run the valid command.
std::vector<std::string> standardWith(const std::string& option, const std::string& value) {
    std::vector<std::string> args = kStandard;
    // Stops one short of the end, since the match at i writes to i + 1.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) args[i + 1] = value;
    return args;
}

}  // namespace

TEST_F(BuildRefusal, RefusedInputsAndTheirMessages) {
    const std::vector<Refusal> cases = {
        {"title over 127 bytes", nullptr, standardWith("--title", std::string(128, 't')), 1,
         "--title: takes 128 bytes in Windows-1251; at most 127 fit"},
        {"title not encodable", nullptr, standardWith("--title", "パッチ"), 1, "--title: is not valid UTF-8"},
        {"registry key too long", nullptr, standardWith("--reg-key", std::string(128, 'k')), 1,
         "--reg-key: is 128 characters long; at most 127 fit"},
        {"value name too long", nullptr, standardWith("--reg-value", std::string(32, 'v')), 1,
         "--reg-value: is 32 characters long; at most 31 fit"},
        {"non-ASCII name", [](OrvpatchTest& t, const std::string& f) { t.writeFile(f + "new/Карта.map", "m"); },
         kStandard, 1, "new/Карта.map: name is not ASCII"},
        {"case collision of files", [](OrvpatchTest& t, const std::string& f) { t.writeFile(f + "new/A.TXT", "x"); },
         kStandard, 1, "names differ only in letter case"},
        {"case collision of folders in OLD",
         [](OrvpatchTest& t, const std::string& f) {
             // The files are called x and y, so no two full paths collide; only the folders Data
             // and data do. The two are separate folders only on a file system that tells letter
             // case apart, which this test needs.
             t.writeFile(f + "old/Data/x", "1");
             t.writeFile(f + "old/data/y", "2");
         },
         kStandard, 1, "differ only in letter case"},
        {"temporary suffix in capitals", [](OrvpatchTest& t, const std::string& f) { t.writeFile(f + "new/x.~PT", "t"); },
         kStandard, 1, "new/x.~PT: entry name ends in the installer's temporary suffix .~pt"},
        {"a folder of OLD is a file in NEW",
         [](OrvpatchTest& t, const std::string& f) {
             // Thing and thing differ in case as well as in kind, so the clash is found only if
             // OLD and NEW are matched without regard to case. The message uses the spelling of
             // NEW.
             t.writeFile(f + "old/Thing/inner", "1");
             t.writeFile(f + "new/thing", "2");
         },
         kStandard, 1, "new/thing: is a file in NEW_DIR but a folder in OLD_DIR"},
        {"a file of OLD is a folder in NEW",
         [](OrvpatchTest& t, const std::string& f) {
             // The clash lies two levels above the only file in NEW, and the message must name the
             // folder that clashes, new/thing, not the file inside it.
             t.writeFile(f + "old/thing", "1");
             t.writeFile(f + "new/thing/deeper/inner", "2");
         },
         kStandard, 1, "new/thing: is a folder in NEW_DIR but a file in OLD_DIR"},
        {"name that fits no game folder",
         [](OrvpatchTest& t, const std::string& f) { t.writeFile(f + "new/" + std::string(253, 'n'), "n"); },
         kStandard, 1, "name takes 254 bytes; even in the shortest game folder (2 characters, as C:)"},
        {"title with a line break", nullptr, standardWith("--title", "Patch\n1.1"), 1,
         "--title: holds a control character"},
        {"title with a tab", nullptr, standardWith("--title", "Patch\t1.1"), 1, "--title: holds a control character"},
        {"registry key under another root", nullptr, standardWith("--reg-key", "HKEY_CURRENT_USER\\Software\\G"), 1,
         "--reg-key: names the root HKEY_CURRENT_USER, but the installer reads only under HKEY_LOCAL_MACHINE"},
        {"registry key under HKCU", nullptr, standardWith("--reg-key", "hkcu\\Software\\G"), 1,
         "--reg-key: names the root hkcu"},
        {"symbolic link",
         [](OrvpatchTest&, const std::string& f) { ASSERT_EQ(::symlink("a.txt", (f + "new/link").c_str()), 0); },
         kStandard, 1, "new/link: is a symbolic link; links are refused"},
        {"special file",
         [](OrvpatchTest&, const std::string& f) { ASSERT_EQ(::mkfifo((f + "old/pipe").c_str(), 0644), 0); },
         kStandard, 1, "old/pipe: is a special file"},
        {"device name", [](OrvpatchTest& t, const std::string& f) { t.writeFile(f + "new/aux.txt", "d"); },
         kStandard, 1, "new/aux.txt: entry name is a Windows device name"},
        {"device name with a blank before the extension",
         [](OrvpatchTest& t, const std::string& f) { t.writeFile(f + "new/CON .txt", "d"); }, kStandard, 1,
         "new/CON .txt: entry name is a Windows device name"},
        {"device name with dots and blanks before the extension",
         [](OrvpatchTest& t, const std::string& f) { t.writeFile(f + "new/data/lpt0. . .log", "d"); }, kStandard, 1,
         "new/data/lpt0. . .log: entry name is a Windows device name"},
        {"device name as a folder with a blank",
         [](OrvpatchTest& t, const std::string& f) { t.writeFile(f + "new/NUL .d/x", "d"); }, kStandard, 1,
         "new/NUL .d/x: entry name is a Windows device name"},
        {"an empty folder of NEW is a file in OLD",
         [](OrvpatchTest& t, const std::string& f) {
             // new/saves holds no file, so a check that looked only at the paths of files would
             // miss this clash. The ASSERT leaves just this lambda: if mkdir fails, the failure is
             // recorded and the loop still runs build.
             t.writeFile(f + "old/saves", "1");
             ASSERT_EQ(::mkdir((f + "new/saves").c_str(), 0755), 0);
         },
         kStandard, 1, "new/saves: is a folder in NEW_DIR but a file in OLD_DIR"},
        {"an empty folder with a device name",
         [](OrvpatchTest&, const std::string& f) { ASSERT_EQ(::mkdir((f + "new/COM1 .d").c_str(), 0755), 0); },
         kStandard, 1, "new/COM1 .d: entry name is a Windows device name"},
        {"output inside NEW", nullptr, standardWith("-o", "$new/patch.pkg"), 1, "lies inside OLD_DIR or NEW_DIR"},
        {"OLD_DIR missing", nullptr, {"$nothing", "$new", "-o", "$patch.pkg", "--title", "T", "--reg-key", "K",
                                      "--reg-value", "V"}, 1, "nothing: not a folder"},
        {"option missing", nullptr, {"$old", "$new", "-o", "$patch.pkg", "--title", "T", "--reg-key", "K"}, 2,
         "missing --reg-value"},
        {"unknown option", nullptr, {"$old", "$new", "--fast"}, 2, "unknown option --fast"},
        {"bad --names", nullptr, {"$old", "$new", "-o", "$patch.pkg", "--title", "T", "--reg-key", "K",
                                  "--reg-value", "V", "--names", "utf8"}, 2, "--names utf8: expected ascii or cp1251"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Refusal& c = cases[i];
        SCOPED_TRACE(c.what);
        // A folder for each row keeps one row's files out of the next. The closing slash is what
        // expand and the prepare functions rely on when they append names.
        const std::string folder = path("case" + std::to_string(i) + "/");
        writeTree(folder + "old", {{"a.txt", "old"}});
        writeTree(folder + "new", {{"a.txt", "new"}});
        // Written before the run so that the check after it can tell an untouched earlier package
        // from one that was replaced, cut short or deleted.
        writeFile(folder + "patch.pkg", "an earlier package");
        // Runs after the valid pair is in place, since the prepare functions add to old/ and new/,
        // and symlink, mkfifo and mkdir need the parent folder to exist.
        if (c.prepare) c.prepare(*this, folder);
        const RunResult result = run(expand(c.args, folder));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // One line; usage errors add a pointer to --help.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.exitCode == 2 ? 2 : 1) << result.err;
        // The refusal must come without the output path having been touched, even for rows whose
        // fault is found only after the folders have been read.
        EXPECT_EQ(readFile(folder + "patch.pkg"), "an earlier package");
        // A name with .tmp- in it would be an output that was begun under a temporary name and not
        // cleared away.
        for (const std::string& name : listFolder(folder))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "left behind: " << name;
    }
}

// Both warnings are raised by one build, so this also shows that the first does not hide the
// second. Each round writes p.pkg anew, and the ASSERT on the exit code keeps inspect from reading
// the package of the round before.
TEST_F(BuildRefusal, RegistryRootIsRemovedAndATooWideTitleWarned) {
    writeTree(path("old"), {{"a.txt", "old"}});
    writeTree(path("new"), {{"a.txt", "new"}});
    // One character past the 40 named in the warning; the last build of this test uses exactly 40
    // and must stay silent.
    const std::string wide(41, 'W');
    for (const std::string key : {"HKEY_LOCAL_MACHINE\\Software\\G", "HKLM\\Software\\G", "hklm\\Software\\G"}) {
        SCOPED_TRACE(key);
        const RunResult built = run({"build", path("old"), path("new"), "-o", path("p.pkg"), "--title", wide,
                                     "--reg-key", key, "--reg-value", "Path"});
        ASSERT_EQ(built.exitCode, 0) << built.err;
        // The warning repeats the root as the user typed it, with its backslash: for
        // "hklm\Software\G", find gives 4 and substr(0, 5) gives "hklm\".
        EXPECT_NE(built.err.find("warning: --reg-key: " + key.substr(0, key.find('\\') + 1) +
                                 " removed: the installer always reads the key under HKEY_LOCAL_MACHINE"),
                  std::string::npos)
            << built.err;
        EXPECT_NE(built.err.find("warning: --title: is 41 characters long; the window's one-line headline shows "
                                 "about 40 of them"),
                  std::string::npos)
            << built.err;
        // Reads the key back from the package. The text runs from the label to the line end, so a
        // root left in front of Software would make it fail.
        EXPECT_NE(run({"inspect", path("p.pkg")}).out.find("reg key:    Software\\G\n"), std::string::npos);
    }
    const RunResult narrow = run({"build", path("old"), path("new"), "-o", path("q.pkg"), "--title",
                                  std::string(40, 'W'), "--reg-key", "Software\\G", "--reg-value", "Path"});
    ASSERT_EQ(narrow.exitCode, 0) << narrow.err;
    // An empty stderr shows both limits at once: 40 characters are not too wide, and a key without
    // a root draws no remark.
    EXPECT_EQ(narrow.err, "");
}

TEST_F(BuildRefusal, WarningsForWhatThePackageCannotDo) {
    writeTree(path("old"), {{"a.txt", "old"}, {"gone.txt", "g"}});
    // A name of 160 characters can be built and gets a warning, while the one of 253 in the
    // refusal table is turned down.
    writeTree(path("new"), {{"a.txt", "new"}, {"fresh/n.txt", "n"}, {std::string(160, 'L'), "long"}});
    const RunResult built = build(path("old"), path("new"), path("p.pkg"));
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // A file only OLD has is removed and a new folder made: neither is warned about.
    EXPECT_EQ(built.err.find("gone.txt"), std::string::npos) << built.err;
    EXPECT_EQ(built.err.find("fresh"), std::string::npos) << built.err;
    // The size reported is one more than the length of the name, 161 for 160 letters, just as the
    // refusal table expects 254 for 253.
    EXPECT_NE(built.err.find("name takes 161 bytes"), std::string::npos) << built.err;
    // a.txt is in both folders and differs, fresh/n.txt and the long name are only in NEW, and
    // gone.txt is only in OLD: 1 diff, 2 new, 1 removal and nothing unchanged.
    EXPECT_NE(built.out.find("1 diff entries, 2 new-file entries, 1 removal entries (0 files unchanged, 1 only in "
                             "OLD_DIR)"),
              std::string::npos)
        << built.out;

    const RunResult quiet = build(path("old"), path("new"), path("q.pkg"), {"--quiet"});
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
    // The same input must give the same bytes, and --quiet may change only what is printed.
    // EXPECT_TRUE over == keeps a failure from printing two binary packages.
    EXPECT_TRUE(readFile(path("p.pkg")) == readFile(path("q.pkg")));

    // --keep-removed leaves it, and names it.
    const RunResult kept = build(path("old"), path("new"), path("k.pkg"), {"--keep-removed"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_NE(kept.err.find("old/gone.txt: only in OLD_DIR; --keep-removed leaves it in the game folder"),
              std::string::npos)
        << kept.err;
    // gone.txt still counts as only in OLD_DIR, but with "kept" after it and no removal entry.
    EXPECT_NE(kept.out.find("0 removal entries (0 files unchanged, 1 only in OLD_DIR, kept)"), std::string::npos)
        << kept.out;
    // Looks through the whole listing for the word, so no file name or title used here may contain
    // "remove".
    EXPECT_EQ(run({"inspect", path("k.pkg")}).out.find("remove"), std::string::npos);
}

// A name the package cannot hold is refused before any file is compared, compressed or
// written (a compact build once spent its whole run before saying so); an unchanged file needs
// no entry, so its name is no fault.
TEST_F(BuildRefusal, BadNamesAreRefusedBeforeAnythingIsBuilt) {
    // 3 MiB of random bytes with a fixed seed. Every row appends one byte to it in NEW, so there
    // is always real work that a refusal has to come before.
    const Bytes big = randomBytes(3 << 20, 5);
    const struct {
        const char* what;
        Tree oldTree;
        Tree newTree;
        std::vector<std::string> extra;
        // The text after the case's folder. Unlike in the table above, stderr must match it in
        // full.
        const char* refusal;  // null: built
    } cases[] = {
        {"only in NEW", {{"a.bin", big}}, {{"a.bin", big + "x"}, {"Карта.map", "m"}}, {"--compact"},
         "new/Карта.map: name is not ASCII (--names cp1251 allows Windows-1251 names)"},
        {"changed, same size", {{"a.bin", big}, {"Карта.map", "1"}}, {{"a.bin", big + "x"}, {"Карта.map", "2"}}, {},
         "new/Карта.map: name is not ASCII (--names cp1251 allows Windows-1251 names)"},
        {"changed size", {{"a.bin", big}, {"aux.txt", "1"}}, {{"a.bin", big + "x"}, {"aux.txt", "22"}}, {"--compact"},
         "new/aux.txt: entry name is a Windows device name"},
        {"unchanged", {{"a.bin", big}, {"Карта.map", "1"}}, {{"a.bin", big + "x"}, {"Карта.map", "1"}}, {}, nullptr},
        {"only in OLD", {{"a.bin", big}, {"Карта.map", "1"}}, {{"a.bin", big + "x"}}, {"--compact"},
         "old/Карта.map: name is not ASCII (--names cp1251 allows Windows-1251 names) (--keep-removed leaves the "
         "files only in OLD_DIR where they are)"},
        {"only in OLD, kept", {{"a.bin", big}, {"Карта.map", "1"}}, {{"a.bin", big + "x"}}, {"--keep-removed"},
         nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string folder = path("case" + std::to_string(i) + "/");
        writeTree(folder + "old", c.oldTree);
        writeTree(folder + "new", c.newTree);
        std::vector<std::string> extra = c.extra;
        // Asks for progress frames, so that work started before the refusal would show up in
        // stderr and break the exact match below.
        extra.push_back("--progress");
        const RunResult result = build(folder + "old", folder + "new", folder + "patch.pkg", extra);
        // Rows that build have progress frames in stderr, so only their exit code is checked.
        if (!c.refusal) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        // The error alone: not one progress frame before it.
        EXPECT_EQ(result.err, "orvpatch build: " + folder + c.refusal + "\n");
        // The two are old and new; a finished or temporary output would be a third.
        EXPECT_EQ(listFolder(folder).size(), 2u) << "an output was begun";
    }
}

// A classic package past 4 GiB is refused before its payload is copied, pointing to
// --compact; a sparse file stands for a large game file.
TEST_F(BuildRefusal, PackagePastFourGiBPointsToCompact) {
    writeTree(path("old"), {{"a.txt", "old"}});
    writeTree(path("new"), {{"a.txt", "new"}});
    writeFile(path("new/big.bin"), "");
    // truncate needs an existing file, hence the empty write before it. The size is 4294967295,
    // the very limit in the message, so whatever else the package holds takes it past. A file
    // system that cannot make such a file skips the test.
    if (::truncate(path("new/big.bin").c_str(), 0xFFFFFFFFll) != 0) GTEST_SKIP() << "no sparse file of 4 GiB here";
    const RunResult result = build(path("old"), path("new"), path("patch.pkg"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "orvpatch build: -o " + path("patch.pkg") +
                              ": the package would pass 4294967295 bytes, more than the installer can read; --compact "
                              "compresses every file and may bring it within\n");
    EXPECT_EQ(listFolder(root_).size(), 2u) << "the unfinished output was left";
}
