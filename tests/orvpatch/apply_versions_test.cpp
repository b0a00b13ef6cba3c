// build with several old folders, then apply: each old version, a folder mixing them file by
// file (one file new already) and a second run come to exactly NEW without a question, with
// every package kind; a modded or missing file asks or stops without repair, and with repair is
// replaced after one question (or kept on No, exit code 2) or restored without one; inspect
// shows the variants.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "orvpatch_fixture.h"

namespace {

const Bytes kGame = randomBytes(120000, 1);

// Three old versions and the new one: a program changed in each version, an archive that
// the first and third share, a file removed in the new version (different in the first two,
// which spell its name in other letter case, absent from the third), one added in the second,
// one new in NEW, in a new folder, and an empty folder only NEW has.
Tree version(int v) {
    Tree tree;
    tree["game.exe"] = kGame.substr(0, 50000) + std::string(40 * v, static_cast<char>('0' + v)) + kGame.substr(50000);
    tree["data/maps.pak"] = std::string(3000, 'm') + (v == 2 ? "second" : "first/third");
    tree["readme.txt"] = "the same in every version";
    if (v < 3) tree[v == 1 ? "OLD.txt" : "old.txt"] = v == 1 ? "first" : "the second's";
    if (v >= 2) tree["data/added.txt"] = "added in the second, version " + std::to_string(v);
    return tree;
}

Tree fresh() {
    Tree tree;
    tree["game.exe"] = kGame.substr(0, 50000) + "the new code" + kGame.substr(50000, 60000) + "more";
    tree["data/maps.pak"] = std::string(3000, 'm') + "new maps";
    tree["readme.txt"] = "the same in every version";
    tree["data/added.txt"] = "added in the second, now new";
    tree["extra/new.txt"] = "only in NEW";
    return tree;
}

class ApplyVersions : public OrvpatchTest {
protected:
    void SetUp() override {
        OrvpatchTest::SetUp();
        for (int v = 1; v <= 3; ++v) writeTree(path("v" + std::to_string(v)), version(v));
        writeTree(path("new"), fresh());
        EXPECT_EQ(::mkdir(path("new/saves").c_str(), 0755), 0);
    }
    bool hasFolder(const std::string& relative) const {
        struct stat info {};
        return ::stat(path(relative).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    // build v1 v2 v3 new -o PACKAGE with `extra`.
    RunResult buildAll(const std::string& package, const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {path("v3"), path("new")};
        args.insert(args.end(), extra.begin(), extra.end());
        return build(path("v1"), path("v2"), path(package), args);
    }
    RunResult apply(const std::string& package, const std::string* answers) const {
        return run({"apply", path(package), path("game")}, answers);
    }
    void makeGame(const Tree& tree) const {
        ASSERT_EQ(std::system(("rm -rf '" + path("game") + "'").c_str()), 0);
        writeTree(path("game"), tree);
    }
};

struct Kind {
    const char* package;
    std::vector<std::string> options;
};

const std::vector<Kind> kKinds = {
    {"classic.pkg", {}}, {"compact.pkg", {"--compact"}}, {"repair.pkg", {"--compact", "--repair"}},
    {"classic-repair.pkg", {"--repair"}}};

}  // namespace

TEST_F(ApplyVersions, EveryOldVersionAndAMixBecomeNew) {
    Tree mixed = version(1);
    mixed["game.exe"] = version(2)["game.exe"];
    mixed["data/maps.pak"] = fresh()["data/maps.pak"];  // new already
    mixed["data/added.txt"] = version(3)["data/added.txt"];
    mixed.erase("OLD.txt");
    mixed["old.txt"] = version(2)["old.txt"];
    const std::vector<std::pair<const char*, Tree>> folders = {
        {"the first version", version(1)}, {"the second", version(2)}, {"the third", version(3)}, {"a mix", mixed}};
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.package);
        const RunResult built = buildAll(kind.package, kind.options);
        ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
        for (const auto& [what, tree] : folders) {
            SCOPED_TRACE(what);
            makeGame(tree);
            // No --yes: a question would be answered no and stop the run.
            const RunResult first = apply(kind.package, nullptr);
            EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
            EXPECT_EQ(readTree(path("game")), fresh());
            EXPECT_TRUE(hasFolder("game/saves"));
            const RunResult second = apply(kind.package, nullptr);
            EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
            EXPECT_EQ(readTree(path("game")), fresh());
        }
    }
}

TEST_F(ApplyVersions, AFileOfNoVersionIsAskedAboutOrReplaced) {
    ASSERT_EQ(buildAll("compact.pkg", {"--compact"}).exitCode, 0);
    ASSERT_EQ(buildAll("repair.pkg", {"--compact", "--repair"}).exitCode, 0);
    Tree modded = version(2);
    modded["game.exe"] = "a mod's own program";
    Tree missing = version(3);
    missing.erase("game.exe");
    Tree keptMod = fresh();
    keptMod["game.exe"] = modded["game.exe"];
    const std::string yes = "y\n";
    const std::string no = "n\n";
    struct Case {
        const char* what;
        const char* package;
        const Tree* game;
        const std::string* answers;
        int exitCode;
        const char* saidOnce;  // a text the run shows exactly once; null: none
        Tree after;  // empty: the folder as it was
    };
    const std::vector<Case> cases = {
        {"modded, without repair: the size question names what was found", "compact.pkg", &modded, &no, 3,
         "Ваш файл: 19, оригинальный: ", {}},
        {"modded, with repair: replaced after one question", "repair.pkg", &modded, &yes, 0,
         "Заменить его новым файлом из патча?", fresh()},
        {"modded, with repair, No: kept and counted", "repair.pkg", &modded, &no, 2,
         "Файл оставлен без изменений.", keptMod},
        {"missing, without repair: stopped before anything is written", "compact.pkg", &missing, nullptr, 3,
         "Не могу открыть файл!", {}},
        {"missing, with repair: restored without a question", "repair.pkg", &missing, nullptr, 0, nullptr, fresh()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeGame(*c.game);
        const RunResult result = apply(c.package, c.answers);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        const std::string said = result.out + result.err;
        if (c.saidOnce) {
            const std::size_t at = said.find(c.saidOnce);
            EXPECT_NE(at, std::string::npos) << said;
            EXPECT_EQ(said.find(c.saidOnce, at + 1), std::string::npos) << said;
        } else {
            EXPECT_EQ(said.find("yes/no"), std::string::npos) << said;
        }
        EXPECT_EQ(readTree(path("game")), c.after.empty() ? *c.game : c.after);
    }
}

TEST_F(ApplyVersions, InspectShowsTheVariants) {
    ASSERT_EQ(buildAll("repair.pkg", {"--compact", "--repair"}).exitCode, 0);
    const RunResult text = run({"inspect", path("repair.pkg")});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // \game.exe: three versions, each its own variant (the smallest kept), the whole content below.
    EXPECT_NE(text.out.find("versions  \\game.exe"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("variant 3: old 120040 bytes"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" bytes, repairs\n"), std::string::npos) << text.out;
    // \old.txt is removed from either of two old files, one entry whatever the letter case.
    EXPECT_NE(text.out.find("remove    \\old.txt"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("OLD.txt"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("variant 2: old 5 bytes, CRC"), std::string::npos) << text.out;
    const RunResult json = run({"inspect", "--json", path("repair.pkg")});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"kind\": \"versions\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"variants\": [{\"origSize\": "), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"whole\": "), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(", \"repairs\": true}"), std::string::npos) << json.out;
    // Without --repair a whole content serves the variants only, and says so.
    ASSERT_EQ(buildAll("compact.pkg", {"--compact"}).exitCode, 0);
    const RunResult compact = run({"inspect", "--json", path("compact.pkg")});
    EXPECT_EQ(compact.out.find("\"repairs\": true"), std::string::npos) << compact.out;
}

// The packages of each old version, built beside the output first, are gone afterwards.
TEST_F(ApplyVersions, NothingIsLeftBesideThePackage) {
    ASSERT_EQ(buildAll("compact.pkg", {"--compact"}).exitCode, 0);
    for (const std::string& name : listFolder(root_)) EXPECT_EQ(name.find(".~v"), std::string::npos) << name;
}
