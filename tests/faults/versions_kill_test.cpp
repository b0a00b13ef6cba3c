// `orvpatch apply` of a package for several old versions, with repair, killed with SIGKILL
// at random moments of its patch pass over a folder that mixes the versions file by file and
// lacks one file: every file is the version it was or the new one (the missing one missing or
// new), and a second run brings the folder to exactly the new version without a question.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>

#include "fault_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKillRuns = 20;
constexpr int kFiles = 24;

// Version v (1 to 3, or 4 for the new one) of file i: a program rebuilt with each version,
// some files unchanged since the first or the second.
std::string content(int i, int v) {
    const std::string base = randomBytes(150 * 1024 + 997 * static_cast<std::size_t>(i), static_cast<unsigned>(i));
    const int changedUpTo = i % 3 == 0 ? 4 : i % 3 == 1 ? 2 : 3;  // versions after it keep its content
    const int own = v < changedUpTo ? v : changedUpTo;
    std::string file = base;
    for (std::size_t at = static_cast<std::size_t>(own) * 101; at < file.size(); at += 4096)
        file[at] = static_cast<char>(file[at] + own);
    return file.substr(0, 60000) + std::string(static_cast<std::size_t>(own) * 500, 'v') + file.substr(60000);
}

std::string nameOf(int i) { return std::string(i % 2 ? "data/" : "") + "file " + std::to_string(i) + ".bin"; }

Tree versionTree(int v) {
    Tree tree{{"data/", ""}};
    for (int i = 0; i < kFiles; ++i) tree[nameOf(i)] = content(i, v);
    return tree;
}

class VersionsKillTest : public FaultTest {};

TEST_F(VersionsKillTest, EveryFileItsVersionOrNewAfterSigkillAndRerunFinishes) {
    for (int v = 1; v <= 4; ++v) writeTree(v < 4 ? "v" + std::to_string(v) : "new", versionTree(v));
    buildPackage("v1", "v2", "patch.pkg", {path("v3"), path("new"), "--compact", "--repair"});
    // File i of version i % 3 + 1; the last one missing.
    Tree mixed{{"data/", ""}};
    for (int i = 0; i + 1 < kFiles; ++i) mixed[nameOf(i)] = content(i, i % 3 + 1);
    const Tree fresh = versionTree(4);

    writeTree("mixed", mixed);
    copyFolder("mixed", "game");
    ChildOptions options = applyOptions("patch.pkg", "game", false);
    options.stderrOnTerminal = true;
    double patchSeconds = 0;
    {
        ChildProcess child(options);
        ASSERT_TRUE(waitForPatchPass(child)) << child.terminalText();
        const auto begin = Clock::now();
        ASSERT_EQ(child.wait(), 0) << child.out() << child.err();
        patchSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    }
    ASSERT_EQ(readTree("game"), fresh);

    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 random(seed);
    int killed = 0, run = 0;
    for (; killed < kKillRuns && run < 5 * kKillRuns; ++run) {
        copyFolder("mixed", "game");
        {
            ChildProcess child(options);
            ASSERT_TRUE(waitForPatchPass(child)) << "run " << run << ":\n" << child.terminalText();
            const double moment = std::uniform_real_distribution<double>(0.0, patchSeconds)(random);
            const auto killAt =
                Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(moment));
            while (Clock::now() < killAt && child.readTerminal(0)) {
            }
            child.kill();
            if (child.wait() == 128 + SIGKILL) {
                ++killed;
            } else {
                patchSeconds *= 0.9;
            }
        }
        for (const auto& [name, now] : readTree("game")) {
            if (name.back() == '/' || isTemporaryName(name)) continue;
            const auto before = mixed.find(name);
            EXPECT_TRUE(now == fresh.at(name) || (before != mixed.end() && now == before->second))
                << "run " << run << " (seed " << seed << "): " << name << " is neither its version nor new";
        }
        // Without --yes: any question would be answered no.
        const ApplyResult rerun = apply("patch.pkg", "game", false);
        EXPECT_EQ(rerun.exitCode, 0) << "run " << run << ":\n" << rerun.all();
        EXPECT_EQ(readTree("game"), fresh) << "run " << run << " (seed " << seed << ")";
    }
    std::printf("versions kill runs: %d of %d runs (seed %u)\n", killed, run, seed);
    EXPECT_EQ(killed, kKillRuns) << "too many runs ended before their kill";
}

}  // namespace
