// apply: the installer's run on a terminal. Questions are asked on stderr when stdout is
// redirected and answered from stdin (yes, no, end of input) or by --yes; the exit code
// tells how the run ended, with the installer's meanings.
#include <string>
#include <vector>

#include "orvpatch_fixture.h"

namespace {

enum class Game { Clean, CrcDiffers, SizeDiffers, FileMissing };

struct AnswerCase {
    const char* what;
    Game game;
    std::vector<std::string> extraArgs;
    const char* input;  // nullptr: stdin is /dev/null
    int exitCode;
    std::vector<const char*> shown;  // fragments of stderr (the questions) then stdout, in order
    bool patched;  // b.txt, which verifies cleanly, was rewritten
};

class ApplyAnswers : public OrvpatchTest {
protected:
    void SetUp() override {
        OrvpatchTest::SetUp();
        original_ = randomBytes(5000, 3);
        Bytes changed = original_;
        changed[100] = 'X';
        changed += "tail";
        writeTree(path("old"), {{"a.bin", original_}, {"b.txt", "before"}});
        writeTree(path("new"), {{"a.bin", changed}, {"b.txt", "after!"}});
        ASSERT_EQ(build(path("old"), path("new"), path("p.pkg")).exitCode, 0);
    }

    // A copy of the old folder in `folder`, spoilt as `game` says.
    void makeGame(const std::string& folder, Game game) {
        copyTree(path("old"), folder);
        Bytes spoilt = original_;
        if (game == Game::CrcDiffers) spoilt[4000] = static_cast<char>(spoilt[4000] ^ 1);
        if (game == Game::SizeDiffers) spoilt.resize(4999);
        if (game == Game::FileMissing) ::unlink((folder + "/a.bin").c_str());
        if (game == Game::CrcDiffers || game == Game::SizeDiffers) writeFile(folder + "/a.bin", spoilt);
    }

    Bytes original_;
};

const char* const kCrcQuestion = "[Ошибка!] ";
const char* const kYesNo = "yes/no (y/n)? ";
// A waived file keeps the player's change: its result is not the new version, and stays as it was.
const char* const kResultDiffers = "/a.bin:\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений.";

}  // namespace

TEST_F(ApplyAnswers, AnswersAndExitCodes) {
    const std::vector<AnswerCase> cases = {
        {"clean game", Game::Clean, {}, nullptr, 0, {"[Message] Патч установлен!\nСпасибо!"}, true},
        {"CRC differs, no", Game::CrcDiffers, {}, "n\n", 3, {kCrcQuestion, "Не совпадает CRC!", kYesNo}, false},
        {"CRC differs, end of input", Game::CrcDiffers, {}, nullptr, 3, {"Не совпадает CRC!", "(end of input: no)"},
         false},
        {"CRC differs, anything else", Game::CrcDiffers, {}, "ok\n", 3, {"Не совпадает CRC!"}, false},
        {"CRC differs, да", Game::CrcDiffers, {}, "да\n", 2, {"Не совпадает CRC!", kResultDiffers}, true},
        {"CRC differs, ДА", Game::CrcDiffers, {}, "ДА\n", 2, {"Не совпадает CRC!", kResultDiffers}, true},
        {"CRC differs, Д", Game::CrcDiffers, {}, "Д\n", 2, {"Не совпадает CRC!", kResultDiffers}, true},
        {"CRC differs, YES", Game::CrcDiffers, {}, " YES \n", 2, {"Не совпадает CRC!", kResultDiffers}, true},
        {"CRC differs, Y", Game::CrcDiffers, {}, "Y\n", 2, {"Не совпадает CRC!", kResultDiffers}, true},
        {"CRC differs, даже", Game::CrcDiffers, {}, "даже\n", 3, {"Не совпадает CRC!"}, false},
        {"CRC differs, y", Game::CrcDiffers, {}, "y\n", 2, {"Не совпадает CRC!", kResultDiffers}, true},
        {"CRC differs, yes", Game::CrcDiffers, {}, "yes\n", 2, {"Не совпадает CRC!", kResultDiffers}, true},
        {"CRC differs, д", Game::CrcDiffers, {}, "д\n", 2, {"Не совпадает CRC!", kResultDiffers}, true},
        {"CRC differs, --yes", Game::CrcDiffers, {"--yes"}, nullptr, 2, {"y (--yes)", kResultDiffers}, true},
        {"size differs, yes then no", Game::SizeDiffers, {}, "y\nn\n", 3,
         {"Размер файла отличается от оригинального!\nВаш файл: 4999, оригинальный: 5000", "Не совпадает CRC!"},
         false},
        {"size differs, yes twice", Game::SizeDiffers, {}, "y\ny\n", 2, {"Размер файла", "Не совпадает CRC!", kResultDiffers},
         true},
        {"file missing", Game::FileMissing, {}, nullptr, 3, {"/a.bin:\nНе могу открыть файл!"}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const AnswerCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string game = path("game" + std::to_string(i));
        makeGame(game, c.game);
        const Tree before = readTree(game);
        std::vector<std::string> args = {"apply", path("p.pkg"), game};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        const std::string input = c.input ? c.input : "";
        const RunResult result = run(args, c.input ? &input : nullptr);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        const std::string shown = result.err + result.out;
        std::size_t at = 0;
        for (const char* fragment : c.shown) {
            at = shown.find(fragment, at);
            ASSERT_NE(at, std::string::npos) << "missing \"" << fragment << "\" in:\n" << shown;
        }
        EXPECT_EQ(result.out.find("yes/no"), std::string::npos) << "a question went to the redirected stdout";
        EXPECT_EQ(result.out.find('\\'), std::string::npos) << "paths with two kinds of separator:\n" << result.out;
        const Tree after = readTree(game);
        if (c.patched) {
            EXPECT_EQ(after.at("b.txt"), "after!");
            if (c.exitCode != 0) {
                EXPECT_EQ(after.at("a.bin"), before.at("a.bin")) << "a file neither old nor new";
            }
        } else {
            EXPECT_TRUE(after == before) << "nothing may be written when the run stops in verification";
            EXPECT_NE(result.err.find("stopped during verification; no file was written"), std::string::npos)
                << result.err;
        }
    }
}

TEST_F(ApplyAnswers, AFileThatCannotBeWrittenGivesExitCode2) {
    writeTree(path("old2"), {{"a.txt", "abcdefghij"}});
    writeTree(path("new2"), {{"a.txt", "abcdefghiX"}, {"new folder/n.txt", "n"}});
    ASSERT_EQ(build(path("old2"), path("new2"), path("p2.pkg")).exitCode, 0);
    // The player's a.txt, its CRC question waived: the records laid over it miss the new CRC.
    writeTree(path("game"), {{"a.txt", "ABCDEFGHIJ"}});
    const RunResult result = run({"apply", path("p2.pkg"), path("game"), "--yes"});
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    EXPECT_NE(result.out.find("[Error!]"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Патч установлен!"), std::string::npos) << "no success after a failed file";
    EXPECT_NE(result.err.find("1 of 2 files could not be patched"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(path("game/a.txt")), "ABCDEFGHIJ");
    EXPECT_EQ(readFile(path("game/new folder/n.txt")), "n");
}

TEST_F(ApplyAnswers, RefusedPackagesAndArgumentsGiveExitCode1) {
    makeGame(path("game"), Game::Clean);
    writeFile(path("bad.pkg"), "not a package");
    struct Case {
        std::vector<std::string> args;
        const char* message;
        bool usage;  // ends with the pointer to --help
    };
    const std::vector<Case> cases = {
        {{"apply", path("bad.pkg"), path("game")}, "invalid package: package shorter than its 132-byte header", false},
        {{"apply", path("none.pkg"), path("game")}, "none.pkg: No such file or directory", false},
        {{"apply", path("p.pkg"), path("no game")}, "no game: not a folder", false},
        {{"apply", path("p.pkg")}, "expected PACKAGE and GAME_DIR", true},
        {{"apply", path("p.pkg"), path("game"), "--force"}, "unknown option --force", true},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        const std::string hint = "\n(see orvpatch apply --help)\n";
        const bool endsWithHint =
            result.err.size() >= hint.size() && result.err.compare(result.err.size() - hint.size(), hint.size(), hint) == 0;
        EXPECT_EQ(endsWithHint, c.usage) << result.err;
    }
    EXPECT_TRUE(readTree(path("game")) == readTree(path("old"))) << "a refused run writes nothing";
}

// "." is made absolute: the engine ignores folder texts shorter than two characters.
TEST_F(ApplyAnswers, RelativeGameFolder) {
    makeGame(path("game"), Game::Clean);
    const std::string command = "cd '" + path("game") + "' && '" ORVPATCH_BINARY "' apply '" + path("p.pkg") +
                                "' . >/dev/null 2>&1 </dev/null";
    EXPECT_EQ(std::system(command.c_str()) >> 8, 0);
    EXPECT_EQ(readFile(path("game/b.txt")), "after!");
}
