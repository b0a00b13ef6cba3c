// The temporary file of an interrupted replacement read and completed: see the header.
#include "run/leftover_replacement.h"

namespace leftover_replacement {

namespace {

// The temporary file at `file.tempPath` opened when it is a writable file of `size` bytes.
bool openLeftover(FileWork& file, std::uint64_t newSize) {
    // Only a plain file of ours: no link, folder or read-only file stands in for the game file.
    if (platform::probeForWriting(file.tempPath) != platform::PathKind::writable) return false;
    std::uint64_t size = 0;
    if (file.game.openRead(file.tempPath) && file.game.size(size) && size == newSize) return true;
    file.game.close();
    return false;
}

}  // namespace

bool openInstead(RunState& run, const package::Entry& entry) {
    if (!entry.hasNewCrc || platform::probeForWriting(run.currentPath) != platform::PathKind::missing) return false;
    FileWork& file = run.file;
    // In the folder's temporary folder first; then beside the file, where installers before
    // it wrote (a run whose package has a `.~pt` folder of its own looks only there).
    if (run.temps.used() && run_paths::inTempFolder(run.currentPath, file.tempPath) && openLeftover(file, entry.newSize))
        return true;
    run_paths::besideFile(run.currentPath, file.tempPath);
    return openLeftover(file, entry.newSize);
}

bool complete(RunState& run, const package::Entry& entry) {
    if (!openInstead(run, entry)) return false;
    run.file.game.close();
    return platform::replaceDurably(run.file.tempPath, run.currentPath);
}

}  // namespace leftover_replacement
