// The kill loop shared by the kill tests of each package kind.
#include "kill_runs.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void KillRunTest::killPatchPasses(const FolderPair& pair, PackageKind kind, int killRuns, const char* label) {
    writeTree("old", pair.oldTree);
    writeTree("new", pair.newTree);
    if (kind == PackageKind::Compact) {
        buildPackage("old", "new", "patch.pkg", {"--compact"});
        std::size_t newTotal = 0;
        for (const auto& [name, content] : pair.newTree) newTotal += content.size();
        ASSERT_LT(readFile("patch.pkg").size(), newTotal / 10) << "the package is not made of delta entries";
    } else {
        buildPackage("old", "new", "patch.pkg");
    }

    // One undisturbed run measures the patch pass.
    copyFolder("old", "game");
    ChildOptions options = applyOptions("patch.pkg", "game", true);
    options.stderrOnTerminal = true;
    double patchSeconds = 0;
    {
        ChildProcess child(options);
        ASSERT_TRUE(waitForPatchPass(child)) << "no verification progress seen:\n" << child.terminalText();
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
    for (; killedInPass < killRuns && run < 5 * killRuns; ++run) {
        copyFolder("old", "game");
        {
            ChildProcess child(options);
            ASSERT_TRUE(waitForPatchPass(child)) << "run " << run << ":\n" << child.terminalText();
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
            if (isTemporaryName(name)) {
                ++tempLeft;
                continue;
            }
            if (!isOldOrNew(pair.oldTree, pair.newTree, name, content)) {
                ++torn;
                ADD_FAILURE() << "run " << run << ": " << name << " is neither old nor new";
            }
        }
        // A file may be missing only where the new version has none: one the update removes.
        for (const auto& [name, content] : pair.oldTree)
            if (name.back() != '/' && !after.count(name) && pair.newTree.count(name)) {
                ++torn;
                ADD_FAILURE() << "run " << run << ": " << name << " vanished";
            }
        // Of the files the package changes or removes, how many the kill left new and how many old.
        int newFiles = 0, oldFiles = 0;
        for (const auto& [name, fresh] : pair.newTree) {
            const auto old = pair.oldTree.find(name);
            if (name.back() == '/' || (old != pair.oldTree.end() && old->second == fresh)) continue;
            const auto now = after.find(name);
            ++(now != after.end() && now->second == fresh ? newFiles : oldFiles);
        }
        for (const auto& [name, content] : pair.oldTree)
            if (name.back() != '/' && !pair.newTree.count(name)) ++(after.count(name) ? oldFiles : newFiles);
        if (newFiles > 0 && oldFiles > 0) ++mixedFolders;

        // The files the killed run finished are new: classic records re-apply to the same
        // bytes, and a delta entry finds its stored size and CRC and leaves its file alone.
        const ApplyResult rerun = apply("patch.pkg", "game");
        EXPECT_EQ(rerun.exitCode, 0) << "run " << run << ":\n" << rerun.all();
        const bool isNew = readTree("game") == pair.newTree;
        EXPECT_TRUE(isNew) << "run " << run << ": the second apply did not give exactly the new folder";
        rerunsToNew += isNew;
    }
    std::printf("%s: %d (of %d runs, seed %u), half-patched folders: %d, torn files: %d, "
                "temporary files left by kills: %d, second runs giving exactly NEW: %d of %d\n",
                label, killedInPass, run, seed, mixedFolders, torn, tempLeft, rerunsToNew, run);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(killedInPass, killRuns) << "too many runs ended before their kill";
}
