// `orvpatch apply` of a compact package killed with SIGKILL at random moments of the patch
// pass: delta entries are produced into the temporary file and checked against their stored
// CRC-32 before they replace anything, so every file is its old or its new version, and a
// second `apply --yes` brings the folder to exactly the new version (reporting the files the
// first run had finished, which it leaves as they are).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>

#include "fault_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKillRuns = 30;
constexpr int kMaxRuns = 5 * kKillRuns;

// The changes the delta kind is for: inserted, moved and rebuilt content, new files.
FolderPair deltaFiles() {
    FolderPair pair;
    std::mt19937 random(20261222);
    for (int i = 0; i < 40; ++i) {
        const std::string name = std::string(i % 2 ? "data/" : "") + "pack " + std::to_string(i) + ".bin";
        const std::size_t size = 200 * 1024 + random() % (800 * 1024);
        const std::string old = randomBytes(size, static_cast<unsigned>(i));
        std::string changed;
        switch (i % 4) {
        case 0:  // a file inserted in the middle
            changed = old.substr(0, size / 2) + randomBytes(4096, static_cast<unsigned>(i + 100)) + old.substr(size / 2);
            break;
        case 1:  // halves swapped
            changed = old.substr(size / 2) + old.substr(0, size / 2);
            break;
        case 2:  // a stretch cut out, a byte changed every 200
            changed = old.substr(0, size / 3) + old.substr(size / 3 + 5000);
            for (std::size_t at = 0; at < changed.size(); at += 200) changed[at] = static_cast<char>(changed[at] + 1);
            break;
        default:  // only in the new version, text that compresses
            pair.newTree[name] = std::string(size / 64, 'x') + randomBytes(size / 64, static_cast<unsigned>(i));
            continue;
        }
        pair.oldTree[name] = old;
        pair.newTree[name] = changed;
    }
    pair.oldTree["data/"] = "";
    pair.newTree["data/"] = "";
    return pair;
}

// True once the progress bar has shown "verify [...] N/N", the verification pass's last entry.
bool verificationEnded(const std::string& terminal) {
    for (std::size_t at = terminal.find("verify ["); at != std::string::npos; at = terminal.find("verify [", at + 1)) {
        const std::size_t close = terminal.find("] ", at);
        if (close == std::string::npos) return false;
        const std::size_t slash = terminal.find('/', close);
        if (slash == std::string::npos) return false;
        const std::string done = terminal.substr(close + 2, slash - close - 2);
        std::size_t end = slash + 1;
        while (end < terminal.size() && terminal[end] >= '0' && terminal[end] <= '9') ++end;
        if (!done.empty() && done.find_first_not_of("0123456789") == std::string::npos &&
            done == terminal.substr(slash + 1, end - slash - 1))
            return true;
    }
    return false;
}

class DeltaKillTest : public FaultTest {
protected:
    bool startPatchPass(ChildProcess& child) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!verificationEnded(child.terminalText()))
            if (!child.readTerminal(5) || Clock::now() > deadline) return false;
        return true;
    }
};

TEST_F(DeltaKillTest, EveryFileOldOrNewAfterSigkillAndRerunFinishes) {
    const FolderPair pair = deltaFiles();
    writeTree("old", pair.oldTree);
    writeTree("new", pair.newTree);
    buildPackage("old", "new", "patch.pkg", {"--compact"});
    const std::string image = readFile("patch.pkg");
    std::size_t newTotal = 0;
    for (const auto& [name, content] : pair.newTree) newTotal += content.size();
    ASSERT_LT(image.size(), newTotal / 10) << "the package is not made of delta entries";

    copyFolder("old", "game");
    ChildOptions options = applyOptions("patch.pkg", "game", true);
    options.stderrOnTerminal = true;
    double patchSeconds = 0;
    {
        ChildProcess child(options);
        ASSERT_TRUE(startPatchPass(child)) << child.terminalText();
        const auto begin = Clock::now();
        ASSERT_EQ(child.wait(), 0) << child.out();
        patchSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    }
    ASSERT_EQ(readTree("game"), pair.newTree);

    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 random(seed);
    int torn = 0, killed = 0, tempLeft = 0, rerunsToNew = 0, run = 0;
    for (; killed < kKillRuns && run < kMaxRuns; ++run) {
        copyFolder("old", "game");
        {
            ChildProcess child(options);
            ASSERT_TRUE(startPatchPass(child)) << "run " << run << ":\n" << child.terminalText();
            const auto passBegin = Clock::now();
            const double moment = std::uniform_real_distribution<double>(0.0, patchSeconds)(random);
            const auto killAt =
                passBegin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(moment));
            while (Clock::now() < killAt && child.readTerminal(0)) {
            }
            child.kill();
            if (child.wait() == 128 + SIGKILL)
                ++killed;
            else
                patchSeconds = std::min(patchSeconds,
                                        0.9 * std::chrono::duration<double>(Clock::now() - passBegin).count());
        }
        const Tree after = readTree("game");
        for (const auto& [name, content] : after) {
            if (name.back() == '/') continue;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".~pt") == 0) {
                ++tempLeft;
                continue;
            }
            if (!isOldOrNew(pair.oldTree, pair.newTree, name, content)) {
                ++torn;
                ADD_FAILURE() << "run " << run << ": " << name << " is neither old nor new";
            }
        }
        // A file the killed run finished is new: its CRC question is answered yes, the copies
        // then read the new file instead of the old one, the result misses the stored CRC and
        // the file is left as it is (new), reported as not written.
        int alreadyNew = 0;
        for (const auto& [name, content] : after)
            if (name.back() != '/' && pair.oldTree.count(name) && pair.newTree.at(name) == content) ++alreadyNew;
        const ApplyResult rerun = apply("patch.pkg", "game");
        EXPECT_EQ(rerun.exitCode, alreadyNew ? 2 : 0) << "run " << run << ":\n" << rerun.all();
        const bool isNew = readTree("game") == pair.newTree;
        EXPECT_TRUE(isNew) << "run " << run;
        rerunsToNew += isNew;
    }
    std::printf("delta kill runs: %d (of %d runs, seed %u), torn files: %d, temporary files left by kills: %d, "
                "second runs giving exactly NEW: %d of %d\n",
                killed, run, seed, torn, tempLeft, rerunsToNew, run);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(killed, kKillRuns) << "too many runs ended before their kill";
}

}  // namespace
