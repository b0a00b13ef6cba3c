// `orvpatch apply` of a compact package killed with SIGKILL at random moments of the patch
// pass: delta entries are produced into the temporary file and checked against their stored
// CRC-32 before they replace anything, so every file is its old or its new version, and a
// second `apply --yes` brings the folder to exactly the new version without an error (the
// files the first run had finished have the stored size and CRC and are left as they are).
#include <random>
#include <string>

#include "kill_runs.h"

namespace {

constexpr int kKillRuns = 30;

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

class DeltaKillTest : public KillRunTest {};

TEST_F(DeltaKillTest, EveryFileOldOrNewAfterSigkillAndRerunFinishes) {
    killPatchPasses(deltaFiles(), PackageKind::Compact, kKillRuns, "delta kill runs");
}

// A new archive whose member comes again past the streams' 8 MiB window: its entry's
// self-copies read back the temporary file the killed run was writing.
TEST_F(DeltaKillTest, ANewFileOfSelfCopiesIsNewAfterSigkillAndRerun) {
    FolderPair pair;
    const std::string member = randomBytes(1 << 20, 26);
    pair.newTree["data/textures.wz"] =
        member + std::string(10 << 20, 'x') + member + std::string(10 << 20, 'y') + member;
    pair.oldTree["data/"] = "";
    pair.newTree["data/"] = "";
    killPatchPasses(pair, PackageKind::Compact, kKillRuns / 2, "self-copy kill runs");
}

}  // namespace
