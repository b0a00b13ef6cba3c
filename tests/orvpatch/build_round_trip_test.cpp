// build, then apply to a copy of the old folder: the result equals the new folder byte for
// byte, whatever kinds of change the pair holds. Builds are deterministic.
#include <filesystem>
#include <string>

#include "orvpatch_fixture.h"

namespace {

// XOR with a nonzero value always makes the byte at `at` differ from what it held, so callers can
// count on a real change: 'T' (0x54) becomes 0x0E. `at` must be below text.size(). The text is
// taken by value, so the caller's own stays as it was.
std::string changedAt(std::string text, std::size_t at) {
    text[at] = static_cast<char>(text[at] ^ 0x5A);
    return text;
}

class BuildRoundTrip : public OrvpatchTest {
protected:
    // Builds OLD -> NEW, applies it to a copy of OLD, and expects exactly NEW there: the files
    // only in OLD removed, those in new folders written.
    void expectRoundTrip(const Tree& oldTree, const Tree& newTree, const std::string& place = "") {
        // `place` is put straight before each name, so it must end in '/' to mean a folder of its
        // own, as "seed1/" does. Left empty, old, new, patch.pkg and game stand directly under
        // path(), where a test can go on using them after this call.
        writeTree(path(place + "old"), oldTree);
        writeTree(path(place + "new"), newTree);
        const RunResult built = build(path(place + "old"), path(place + "new"), path(place + "patch.pkg"));
        // A failed ASSERT returns from this helper alone; the calling test goes on with its next
        // line.
        ASSERT_EQ(built.exitCode, 0) << built.err;
        copyTree(path(place + "old"), path(place + "game"));
        const RunResult applied = run({"apply", path(place + "patch.pkg"), path(place + "game")});
        ASSERT_EQ(applied.exitCode, 0) << applied.out << applied.err;
        EXPECT_EQ(applied.out.find("? "), std::string::npos) << "no question expected:\n" << applied.out;
        const Tree& expected = newTree;
        const Tree result = readTree(path(place + "game"));
        // Equal counts, together with every expected name being found below, mean the same set of
        // names. A file of OLD that apply did not remove shows up here.
        ASSERT_EQ(result.size(), expected.size());
        for (const auto& [name, content] : expected) {
            ASSERT_TRUE(result.count(name)) << name;
            // EXPECT_TRUE on == prints just the name on a mismatch; EXPECT_EQ would print both
            // contents, up to 300000 bytes each.
            EXPECT_TRUE(result.at(name) == content) << name << " differs after apply";
        }
    }
};

}  // namespace

TEST_F(BuildRoundTrip, EveryKindOfChange) {
    const Bytes big = randomBytes(300000, 1);
    Bytes scattered = big;
    // Single bytes change at 17, 9990, 19963 and so on to 299207, 31 in all, each too far from the
    // next to share a record.
    for (std::size_t at = 17; at < scattered.size(); at += 9973) scattered = changedAt(scattered, at);
    const Bytes text = "The quick brown fox jumps over the lazy dog.";
    const Tree oldTree = {
        {"empty then filled.dat", ""},
        {"filled then empty.dat", text},
        {"empty both.dat", ""},
        {"grows.bin", text},
        {"shrinks.bin", text + text},
        {"unchanged.bin", big},
        {"first byte.txt", text},
        {"last byte.txt", text},
        {"data/scattered.pak", big},
        {"data/maps/level one.map", text},
        {"only in old.txt", "left behind"},
    };
    // `text` is 44 bytes, so shrinks.bin goes from 88 to 44 with a change at 40, inside the part
    // that stays. "only in old.txt" is left out here, so apply has to delete it.
    const Tree newTree = {
        {"empty then filled.dat", "now it has content"},
        {"filled then empty.dat", ""},
        {"empty both.dat", ""},
        {"grows.bin", changedAt(text, 3) + "and a long new tail that the records must cover"},
        {"shrinks.bin", changedAt(text, 40)},
        {"unchanged.bin", big},
        {"first byte.txt", changedAt(text, 0)},
        {"last byte.txt", changedAt(text, text.size() - 1)},
        {"data/scattered.pak", scattered},
        {"data/maps/level one.map", text + "!"},
        {"data/maps/new level.map", "a new file in an existing subfolder"},
        {"data/new empty.txt", ""},
        {"new folder/deeper/added.txt", "in folders OLD lacks"},
    };
    expectRoundTrip(oldTree, newTree);
}

TEST_F(BuildRoundTrip, IdenticalFoldersGiveAPackageWithoutEntries) {
    const Tree tree = {{"a.txt", "same"}, {"sub/b.txt", "also same"}};
    expectRoundTrip(tree, tree);
    // expectRoundTrip shows build's stderr only on failure, so the pair it left in old and new is
    // built once more to read the warning.
    const RunResult warned = build(path("old"), path("new"), path("again.pkg"));
    EXPECT_NE(warned.err.find("warning: OLD_DIR and NEW_DIR hold the same files: the package has no entries"),
              std::string::npos)
        << warned.err;
    const RunResult inspected = run({"inspect", path("patch.pkg")});
    EXPECT_NE(inspected.out.find("total: 0 entries"), std::string::npos) << inspected.out;
}

TEST_F(BuildRoundTrip, RandomFolderPairs) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tree oldTree;
        Tree newTree;
        for (unsigned i = 0; i < 8; ++i) {
            const std::string name = "dir" + std::to_string(i % 3) + "/file " + std::to_string(i);
            // Sizes run from 1 to 5000, never 0: seed 1 with i = 0 gives 1 + 7919 % 5000 = 2920.
            const Bytes content = randomBytes(1 + (seed * 7919 + i * 104729) % 5000, seed * 100 + i);
            oldTree[name] = content;
            Bytes changed = content;
            // The 64 noise bytes serve as 32 pairs, the first of a pair picking the place and the
            // second giving the new value. The cast keeps the place the same whether char is
            // signed or not. Places can repeat, and a value can equal the byte it replaces.
            const Bytes noise = randomBytes(64, seed + i);
            for (std::size_t k = 0; k < noise.size() && !changed.empty(); k += 2)
                changed[static_cast<unsigned char>(noise[k]) * 31 % changed.size()] = noise[k + 1];
            // By i % 3 a file keeps its length (0), loses half (1) or grows (2): i = 2 gains 100
            // bytes and i = 5 gains 250.
            if (i % 3 == 1) changed.resize(changed.size() / 2);
            if (i % 3 == 2) changed += randomBytes(i * 50, seed);
            newTree[name] = changed;
        }
        expectRoundTrip(oldTree, newTree, "seed" + std::to_string(seed) + "/");
    }
}

TEST_F(BuildRoundTrip, SameFoldersGiveTheSameBytes) {
    // '/' sorts between '-' and '0' but '\' after both, so these names tell the two orders apart:
    // by the spelling with '/' a/x.txt would come second, by the stored one it comes third.
    writeTree(path("old"), {{"b.txt", "bbbb"}, {"a/x.txt", "xxxx"}, {"a-z.txt", "1"}, {"a0.txt", "0"}});
    writeTree(path("new"), {{"b.txt", "bBbb"}, {"a/x.txt", "xxXx"}, {"a-z.txt", "2"}, {"a0.txt", "9"}, {"c.txt", "c"}});
    ASSERT_EQ(build(path("old"), path("new"), path("one.pkg")).exitCode, 0);
    ASSERT_EQ(build(path("old"), path("new"), path("two.pkg")).exitCode, 0);
    EXPECT_TRUE(readFile(path("one.pkg")) == readFile(path("two.pkg")));
    // Entries stand in byte order of the stored names ('\' sorts after '-' and '0').
    const RunResult inspected = run({"inspect", path("one.pkg")});
    const std::size_t dash = inspected.out.find("\\a-z.txt");
    const std::size_t zero = inspected.out.find("\\a0.txt");
    const std::size_t sub = inspected.out.find("\\a\\x.txt");
    const std::size_t b = inspected.out.find("\\b.txt");
    ASSERT_NE(sub, std::string::npos) << inspected.out;
    EXPECT_LT(dash, zero);
    EXPECT_LT(zero, sub);
    EXPECT_LT(sub, b);
}

TEST_F(BuildRoundTrip, Windows1251NamesWhenAllowed) {
    writeTree(path("old"), {{"Сохранения/a.txt", "old"}});
    writeTree(path("new"), {{"Сохранения/a.txt", "new"}});
    const RunResult refused = build(path("old"), path("new"), path("p.pkg"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("not ASCII"), std::string::npos) << refused.err;
    const RunResult built = build(path("old"), path("new"), path("p.pkg"), {"--names", "cp1251"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const RunResult inspected = run({"inspect", path("p.pkg")});
    EXPECT_NE(inspected.out.find("\\Сохранения\\a.txt"), std::string::npos) << inspected.out;

    // Applied on a UTF-8 file system, in a folder whose own name is Cyrillic too.
    copyTree(path("old"), path("Моя игра"));
    const RunResult applied = run({"apply", path("p.pkg"), path("Моя игра")});
    ASSERT_EQ(applied.exitCode, 0) << applied.out << applied.err;
    EXPECT_TRUE(readTree(path("Моя игра")).at("Сохранения/a.txt") == "new");

    // Messages name the file in readable UTF-8.
    copyTree(path("old"), path("Вторая игра"));
    // With its file gone the entry has nothing to patch; apply ends with 3 and says on stdout, in
    // Russian, that it cannot open the file.
    std::filesystem::remove(path("Вторая игра/Сохранения/a.txt"));
    const RunResult failed = run({"apply", path("p.pkg"), path("Вторая игра")});
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_NE(failed.out.find("Вторая игра/Сохранения/a.txt:\nНе могу открыть файл!"), std::string::npos)
        << failed.out;
}

// Names that differ only in letter case are one file, as on Windows: build pairs OLD's and
// NEW's spellings, and apply finds a game file spelt in another case.
TEST_F(BuildRoundTrip, LetterCaseIsIgnoredAsWindowsIgnoresIt) {
    const Bytes exe = randomBytes(9000, 5);
    Bytes exeNew = exe;
    exeNew[10] = 'P';
    writeTree(path("old"), {{"Game.EXE", exe}, {"Data/Map.dat", "old map"}, {"Data/keep.txt", "k"}});
    writeTree(path("new"), {{"game.exe", exeNew}, {"data/map.dat", "new map!"}, {"data/keep.txt", "k"},
                            {"data/fresh.txt", "fresh"}});
    const RunResult built = build(path("old"), path("new"), path("p.pkg"));
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // game.exe and map.dat are the 2 diffs, keep.txt is the unchanged file and fresh.txt the new
    // one. Pairing by exact spelling would instead make each old file a leftover and each new one
    // an addition.
    EXPECT_NE(built.out.find("2 diff entries, 1 new-file entries, 0 removal entries (1 files unchanged, 0 only in "
                             "OLD_DIR)"),
              std::string::npos)
        << built.out;
    EXPECT_EQ(built.err.find("only in OLD_DIR"), std::string::npos) << built.err;

    // The game as installed: OLD's spelling, and a folder in a third one.
    writeTree(path("game"), {{"GAME.exe", exe}, {"DATA/Map.dat", "old map"}, {"DATA/keep.txt", "k"}});
    const RunResult applied = run({"apply", path("p.pkg"), path("game")});
    ASSERT_EQ(applied.exitCode, 0) << applied.out << applied.err;
    // Patched files keep the spelling the game folder had, and fresh.txt lands in the existing
    // DATA, not in a second folder named data. The names are compared letter for letter, so either
    // slip fails the test.
    const Tree expected = {{"GAME.exe", exeNew}, {"DATA/Map.dat", "new map!"}, {"DATA/keep.txt", "k"},
                           {"DATA/fresh.txt", "fresh"}};
    EXPECT_TRUE(readTree(path("game")) == expected);
}
