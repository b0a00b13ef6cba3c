// `orvpatch apply` and the requests to stop from outside: SIGINT, SIGTERM and SIGHUP in the
// middle of a file stop the run with the stopped code, the file in progress left old and its
// temporary file gone; a signal ignored from the start (nohup) stays ignored, in `build` too;
// a closed stdout (`apply | head`) ends neither the run nor its report.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "fault_fixture.h"

namespace {

class StopSignalTest : public FaultTest {
protected:
    // Small files that grow by an insertion (delta entries in a compact package), after two
    // large ones that span many steps when `bigFile`.
    void makeFolders(bool bigFile) {
        if (bigFile) {
            // Two, so that a whole step of the patch pass is still to come however late the
            // signal lands after the first one is shown.
            for (const char* name : {"a big.bin", "b big.bin"}) {
                pair.oldTree[name] = randomBytes(48u << 20, static_cast<unsigned>(name[0]));
                pair.newTree[name] = randomBytes(48u << 20, static_cast<unsigned>(name[0]) + 1);
            }
        }
        for (int i = 0; i < 20; ++i) {
            const std::string name = "small " + std::to_string(i) + ".dat";
            pair.oldTree[name] = randomBytes(5000, static_cast<unsigned>(100 + i));
            pair.newTree[name] = "inserted " + std::to_string(i) + pair.oldTree[name];
        }
        writeTree("old", pair.oldTree);
        writeTree("new", pair.newTree);
        buildPackage("old", "new", "patch.pkg");
        copyFolder("old", "game");
    }

    void expectNoTemporaryFile() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path("game")))
            EXPECT_FALSE(isTemporaryName(entry.path().lexically_relative(path("game")).string())) << entry.path();
    }

    void expectEveryFileOldOrNew() const {
        const Tree after = readTree("game");
        for (const auto& [name, content] : pair.oldTree) {
            const auto now = after.find(name);
            ASSERT_NE(now, after.end()) << name << " vanished";
            EXPECT_TRUE(isOldOrNew(pair.oldTree, pair.newTree, name, now->second)) << name;
        }
    }

    FolderPair pair;
};

TEST_F(StopSignalTest, StopSignalEndsTheRunBetweenFilesWithTheStoppedCode) {
    struct Case {
        int signalNumber;
        const char* name;
    };
    for (const Case& c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        if (pair.oldTree.empty()) makeFolders(true);
        copyFolder("old", "game");
        ChildOptions options = applyOptions("patch.pkg", "game", true);
        options.stderrOnTerminal = true;
        ChildProcess child(options);
        ASSERT_TRUE(waitForPatchBar(child)) << child.terminalText();
        // The large files are the first ones patched: the signal comes while they are being written.
        child.signal(c.signalNumber);
        EXPECT_EQ(child.wait(), 3) << child.terminalText();
        EXPECT_NE(child.terminalText().find(std::string("stopped by ") + c.name + " during the patch pass"),
                  std::string::npos)
            << child.terminalText();
        expectNoTemporaryFile();
        expectEveryFileOldOrNew();
        EXPECT_TRUE(readFile("game/small 19.dat") == pair.oldTree["small 19.dat"]) << "the run went on to the end";
        // The next run completes what was left.
        EXPECT_EQ(apply("patch.pkg", "game").exitCode, 0);
        EXPECT_TRUE(readTree("game") == pair.newTree);
    }
}

TEST_F(StopSignalTest, IgnoredHangupStaysIgnored) {
    // Hangups all through the run, of apply and of build, which both would end at one.
    struct Case {
        const char* what;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"apply", applyOptions("patch.pkg", "game", true).argv},
        {"build", {ORVPATCH_BINARY, "build", path("old"), path("new"), "-o", path("again.pkg"), "--title",
                   "Fault test", "--reg-key", "SOFTWARE\\Quorvel\\Game", "--reg-value", "Path", "--quiet"}},
    };
    makeFolders(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildOptions options;
        options.argv = c.argv;
        options.ignoredSignals = {SIGHUP};
        ChildProcess child(options);
        int status = 0;
        while (::waitpid(child.pid(), &status, WNOHANG) == 0) {
            child.signal(SIGHUP);
            ::usleep(2000);
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << child.err();
        EXPECT_EQ(WEXITSTATUS(status), 0) << child.err();
    }
    EXPECT_TRUE(readTree("game") == pair.newTree);
    EXPECT_TRUE(readFile("again.pkg") == readFile("patch.pkg"));
}

TEST_F(StopSignalTest, ClosedStdoutEndsNeitherTheRunNorItsReport) {
    // The player's own "small 0.dat" fails the patch pass, whose box is the first output:
    // the run goes on past it, and the failure and the lost output are both reported.
    makeFolders(false);
    writeFile("game/small 0.dat", randomBytes(5000, 999));
    buildPackage("old", "new", "compact.pkg", {"--compact"});
    ChildOptions options = applyOptions("compact.pkg", "game", true);
    options.stdoutClosedPipe = true;
    std::string err;
    EXPECT_EQ(runToEnd(options, nullptr, &err), 2);
    EXPECT_NE(err.find("cannot write to standard output"), std::string::npos) << err;
    EXPECT_TRUE(readTree("game", "small 0.dat") == readTree("new", "small 0.dat"));
    EXPECT_TRUE(readFile("game/small 0.dat") == randomBytes(5000, 999));
}

}  // namespace
