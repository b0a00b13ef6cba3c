// How orvpatch behaves on a terminal: --version, a stdout that cannot be written, the
// pointer to --help after every usage error, and a progress bar that ends full.
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "orvpatch_fixture.h"

namespace {

// Runs the orvpatch program as a user would and checks exit codes and the text on both streams.
// The tests lean on the fixture to write trees, build packages and capture output, except the one
// for a full device, which needs a shell redirection and so starts the binary through std::system.
// endsWith serves the usage test and compares sizes first, since its subtraction would wrap for a
// text shorter than the ending.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST_F(OrvpatchTest, VersionIsShown) {
    const RunResult result = run({"--version"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::regex_match(result.out, std::regex("orvpatch [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << result.out;
    EXPECT_NE(run({"--help"}).out.find("--version"), std::string::npos);
}

TEST_F(OrvpatchTest, AFailedWriteToStdoutIsReportedWithExitCode2) {
    writeTree(path("old"), {{"a.txt", "old"}});
    writeTree(path("new"), {{"a.txt", "new"}});
    ASSERT_EQ(build(path("old"), path("new"), path("p.pkg")).exitCode, 0);
    // The package built above is there for the inspect commands; without it they would fail for
    // another reason than the full device.
    const std::vector<std::vector<std::string>> commands = {
        {"--version"}, {"--help"}, {"inspect", path("p.pkg")}, {"inspect", path("p.pkg"), "--json"},
        {"build", "--help"}, {"installer", "--help"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args.back());
        std::string command = std::string("'") + ORVPATCH_BINARY + "'";
        for (const std::string& arg : args) command += " '" + arg + "'";
        // /dev/full is the Linux device on which writes fail with ENOSPC, which gives the error
        // text expected below. Stderr goes to a file because std::system returns only a wait
        // status.
        command += " >/dev/full 2>'" + path("err") + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(readFile(path("err")), "orvpatch: cannot write to standard output: No space left on device\n");
    }
}

TEST_F(OrvpatchTest, EveryUsageErrorEndsWithThePointerToHelp) {
    struct Case {
        std::vector<std::string> args;
        const char* hint;
    };
    // A missing or unknown command gets the general pointer; once a known command is named, the
    // pointer leads to that command's own help.
    const std::vector<Case> cases = {
        {{}, "(see orvpatch --help)"},
        {{"frobnicate"}, "(see orvpatch --help)"},
        {{"build", "a"}, "(see orvpatch build --help)"},
        {{"build", "a", "b", "--fast"}, "(see orvpatch build --help)"},
        {{"inspect"}, "(see orvpatch inspect --help)"},
        {{"inspect", "p", "--yes"}, "(see orvpatch inspect --help)"},
        {{"apply", "p"}, "(see orvpatch apply --help)"},
        {{"apply", "p", "g", "--title"}, "(see orvpatch apply --help)"},
        {{"installer", "p"}, "(see orvpatch installer --help)"},
        {{"installer", "p", "-o"}, "(see orvpatch installer --help)"},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        SCOPED_TRACE(c.hint);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(endsWith(result.err, std::string(c.hint) + "\n")) << result.err;
    }
}

TEST_F(OrvpatchTest, TheBuildsProgressBarEndsFull) {
    writeTree(path("old"), {{"a.bin", randomBytes(20000, 1)}, {"b.bin", randomBytes(30000, 2)}});
    writeTree(path("new"), {{"a.bin", randomBytes(20000, 3)}, {"b.bin", randomBytes(30000, 4)}});
    const RunResult result = build(path("old"), path("new"), path("p.pkg"), {"--progress"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // rfind takes the last full frame, 24 marks with both files counted. The search after it
    // starts at the bracket, past any "build " of that same frame, so only a later frame would be
    // found.
    const std::size_t full = result.err.rfind("[" + std::string(24, '#') + "] 2/2");
    ASSERT_NE(full, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("build [", full), std::string::npos) << "the full bar is the last frame";
}
