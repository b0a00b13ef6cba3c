// apply: the installer's run on a terminal. Questions are asked on stderr when stdout is
// redirected and answered from stdin (yes, no, end of input) or by --yes; the exit code
// tells how the run ended, with the installer's meanings.
#include <regex>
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

namespace {

// The frames of the progress bar that stayed on their line above a box: "\r<frame>\x1b[K\n".
std::vector<std::string> keptFrames(const std::string& err) {
    std::vector<std::string> frames;
    const std::string end = "\x1b[K\n";
    for (std::size_t at = err.find(end); at != std::string::npos; at = err.find(end, at + end.size())) {
        const std::size_t start = err.rfind('\r', at);
        frames.push_back(start == std::string::npos ? err.substr(0, at) : err.substr(start + 1, at - start - 1));
    }
    return frames;
}

struct KeptFrame {
    const char* pass;  // how the frame starts
    const char* end;   // the file it names, and its percentage when it has one
};

struct ProgressCase {
    const char* what;
    const char* package;
    Tree spoilt;        // files of the old game replaced
    const char* input;  // the piped answers
    int exitCode;
    std::vector<KeptFrame> frames;
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Before each box of the run the progress bar names the file the box is about and stays on its
// line above it, also when the files before it share its step; a percentage only for a file
// that spans steps, at most 99 while its question is still to come.
TEST_F(ApplyAnswers, BeforeEachBoxTheProgressBarNamesItsFile) {
    const Bytes small = randomBytes(3000, 5);
    writeTree(path("old3"), {{"a.bin", original_}, {"b.txt", "before"}, {"c.bin", small}});
    writeTree(path("new3"), {{"a.bin", original_ + "a"}, {"b.txt", "after!"}, {"c.bin", small + "c"}});
    ASSERT_EQ(build(path("old3"), path("new3"), path("small.pkg")).exitCode, 0);
    // More than one step's 32 MiB: the file is read across steps.
    const std::size_t bigSize = (33u << 20) + 5;
    const Bytes big = randomBytes(bigSize, 6);
    Bytes bigNew = big;
    bigNew[1000] = static_cast<char>(bigNew[1000] ^ 1);
    bigNew += "grown";
    writeTree(path("old4"), {{"big.bin", big}});
    writeTree(path("new4"), {{"big.bin", bigNew}});
    ASSERT_EQ(build(path("old4"), path("new4"), path("big.pkg")).exitCode, 0);
    Bytes otherSmall = small;
    otherSmall[7] = static_cast<char>(otherSmall[7] ^ 1);
    Bytes otherA = original_;
    otherA[9] = static_cast<char>(otherA[9] ^ 1);

    const std::vector<ProgressCase> cases = {
        {"a clean run: no box of the run", "small.pkg", {}, "", 0, {}},
        {"c.bin's CRC question, after two files of its step", "small.pkg", {{"c.bin", otherSmall}}, "n\n", 3,
         {{"verify [", "/c.bin"}}},
        {"c.bin's size question as it opens", "small.pkg", {{"c.bin", "short"}}, "n\n", 3, {{"verify [", "/c.bin"}}},
        {"a waived CRC question, then the result's error and the file's failure in the patch pass", "small.pkg",
         {{"a.bin", otherA}},
         "y\n",
         2,
         {{"verify [", "/a.bin"}, {"patch  [", "/a.bin"}, {"patch  [", "/a.bin"}}},
        {"a file read whole across steps, then its size question", "big.pkg", {{"big.bin", randomBytes(bigNew.size(), 7)}},
         "n\n", 3, {{"verify [", "/big.bin 99%"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ProgressCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string game = path("progress" + std::to_string(i));
        copyTree(path(c.package == std::string("big.pkg") ? "old4" : "old3"), game);
        writeTree(game, c.spoilt);
        const std::string input = c.input;
        const RunResult result = run({"apply", path(c.package), game, "--progress"}, &input);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        const std::vector<std::string> frames = keptFrames(result.err);
        ASSERT_EQ(frames.size(), c.frames.size()) << result.err;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            EXPECT_EQ(frames[f].rfind(c.frames[f].pass, 0), 0u) << frames[f];
            EXPECT_TRUE(endsWith(frames[f], c.frames[f].end)) << frames[f];
        }
        // Every percentage the bar showed ends its frame and is within 0 to 99.
        const std::regex percent(" ([0-9]+)%");
        for (std::sregex_iterator at(result.err.begin(), result.err.end(), percent), end; at != end; ++at) {
            EXPECT_LE(std::stoi((*at)[1]), 99) << result.err;
            EXPECT_EQ(result.err.compare(static_cast<std::size_t>(at->position() + at->length()), 3, "\x1b[K"), 0);
        }
    }
}
