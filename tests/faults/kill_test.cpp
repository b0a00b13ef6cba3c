// `orvpatch apply` killed with SIGKILL at random moments of the patch pass, over a folder of
// many files: every file must be its old or its new version, and a second `apply --yes`
// must bring the folder to exactly the new version with no temporary file left.
#include <random>

#include "kill_runs.h"

namespace {

constexpr int kKillRuns = 50;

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

class KillTest : public KillRunTest {};

TEST_F(KillTest, EveryFileOldOrNewAfterSigkillAndRerunFinishes) {
    killPatchPasses(manyFiles(), PackageKind::Full, kKillRuns, "kill runs");
}

}  // namespace
