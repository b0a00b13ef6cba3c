// `orvpatch apply` killed with SIGKILL at random moments of the patch pass, over a folder of
// many files: every file must be its old or its new version, and a second `apply --yes`
// must bring the folder to exactly the new version with no temporary file left.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <regex>

#include "fault_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKillRuns = 50;
constexpr int kMaxRuns = 5 * kKillRuns;

// Files of every shape the patch pass handles, spread over three folders.
FolderPair manyFiles() {
    FolderPair pair;
    std::mt19937 random(20240611);
    const char* folders[] = {"", "sub one/", "deep/er/"};
    for (int i = 0; i < 60; ++i) {
        const std::string name = std::string(folders[i % 3]) + "file " + std::to_string(i) + ".bin";
        const std::size_t size = 1024 + random() % (400 * 1024);
        const std::string old = randomBytes(size, static_cast<unsigned>(i));
        std::string changed = old;
        switch (i % 6) {
        case 0:  // scattered edits, same size
            for (std::size_t at = random() % 4096; at < changed.size(); at += 4096) changed[at] ^= 0x5A;
            break;
        case 1:  // grows
            changed += randomBytes(size / 2, static_cast<unsigned>(i + 1000));
            changed[0] ^= 1;
            break;
        case 2:  // shrinks
            changed.resize(size / 3);
            changed[changed.size() / 2] ^= 0x33;
            break;
        case 3:  // unchanged, left out of the package
            break;
        case 4:  // only in the new version
            pair.newTree[name] = randomBytes(size, static_cast<unsigned>(i + 2000));
            continue;
        default:  // rewritten throughout
            changed = randomBytes(size, static_cast<unsigned>(i + 3000));
            break;
        }
        pair.oldTree[name] = old;
        pair.newTree[name] = changed;
    }
    for (Tree* tree : {&pair.oldTree, &pair.newTree})
        for (const char* folder : {"sub one/", "deep/", "deep/er/"}) (*tree)[folder] = "";
    return pair;
}

// True once the progress bar has shown the last entry of the verification pass.
bool verificationEnded(const std::string& terminal) {
    static const std::regex counter(R"(verify \[[#.]*\] (\d+)/(\d+))");
    for (std::sregex_iterator it(terminal.begin(), terminal.end(), counter), end; it != end; ++it)
        if ((*it)[1] == (*it)[2]) return true;
    return false;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class KillTest : public FaultTest {
protected:
    // Starts apply and returns once the patch pass begins (false if the run ended before).
    bool startPatchPass(ChildProcess& child) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!verificationEnded(child.terminalText()))
            if (!child.readTerminal(5) || Clock::now() > deadline) return false;
        return true;
    }
};

TEST_F(KillTest, EveryFileOldOrNewAfterSigkillAndRerunFinishes) {
    const FolderPair pair = manyFiles();
    writeTree("old", pair.oldTree);
    writeTree("new", pair.newTree);
    buildPackage("old", "new", "patch.pkg");

    // One undisturbed run measures the patch pass.
    copyFolder("old", "game");
    ChildOptions options = applyOptions("patch.pkg", "game", true);
    options.stderrOnTerminal = true;
    double patchSeconds = 0;
    {
        ChildProcess child(options);
        ASSERT_TRUE(startPatchPass(child)) << "no verification progress seen:\n" << child.terminalText();
        const auto begin = Clock::now();
        ASSERT_EQ(child.wait(), 0) << child.out();
        patchSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    }
    ASSERT_EQ(readTree("game"), pair.newTree);

    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 random(seed);
    int torn = 0, killedInPass = 0, mixedFolders = 0, tempLeft = 0, rerunsToNew = 0, run = 0;
    // A run that finishes before its moment comes is checked too, but does not count as a kill.
    for (; killedInPass < kKillRuns && run < kMaxRuns; ++run) {
        copyFolder("old", "game");
        {
            ChildProcess child(options);
            ASSERT_TRUE(startPatchPass(child)) << "run " << run << ":\n" << child.terminalText();
            const auto passBegin = Clock::now();
            const double moment = std::uniform_real_distribution<double>(0.0, patchSeconds)(random);
            const auto killAt = passBegin + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(moment));
            while (Clock::now() < killAt && child.readTerminal(0)) {
            }
            child.kill();
            if (child.wait() == 128 + SIGKILL) {
                ++killedInPass;
            } else {
                // The pass was quicker than the measured one (a less loaded machine): aim
                // the next kills inside the shorter time.
                const double passSeconds = std::chrono::duration<double>(Clock::now() - passBegin).count();
                patchSeconds = std::min(patchSeconds, 0.9 * passSeconds);
            }
        }
        const Tree after = readTree("game");
        for (const auto& [name, content] : after) {
            if (name.back() == '/') continue;
            if (endsWith(name, ".~pt")) {
                ++tempLeft;
                continue;
            }
            if (!isOldOrNew(pair.oldTree, pair.newTree, name, content)) {
                ++torn;
                ADD_FAILURE() << "run " << run << ": " << name << " is neither old nor new";
            }
        }
        for (const auto& [name, content] : pair.oldTree)
            if (!after.count(name)) {
                ++torn;
                ADD_FAILURE() << "run " << run << ": " << name << " vanished";
            }
        // Of the files the package changes, how many the kill left new and how many old.
        int newFiles = 0, oldFiles = 0;
        for (const auto& [name, fresh] : pair.newTree) {
            const auto old = pair.oldTree.find(name);
            if (name.back() == '/' || (old != pair.oldTree.end() && old->second == fresh)) continue;
            const auto now = after.find(name);
            ++(now != after.end() && now->second == fresh ? newFiles : oldFiles);
        }
        if (newFiles > 0 && oldFiles > 0) ++mixedFolders;

        const ApplyResult rerun = apply("patch.pkg", "game");
        EXPECT_EQ(rerun.exitCode, 0) << "run " << run << ":\n" << rerun.all();
        const bool isNew = readTree("game") == pair.newTree;
        EXPECT_TRUE(isNew) << "run " << run << ": the second apply did not give exactly the new folder";
        rerunsToNew += isNew;
    }
    std::printf("kill runs: %d (of %d runs, seed %u), half-patched folders: %d, torn files: %d, "
                "temporary files left by kills: %d, second runs giving exactly NEW: %d of %d\n",
                killedInPass, run, seed, mixedFolders, torn, tempLeft, rerunsToNew, run);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(killedInPass, kKillRuns) << "too many runs ended before their kill";
}

}  // namespace
