// The temporary file of an interrupted replacement read and completed: see the header.
#include "run/leftover_replacement.h"

namespace leftover_replacement {

bool openInstead(RunState& run, const package::Entry& entry) {
    if (!entry.hasNewCrc || platform::probeForWriting(run.currentPath) != platform::PathKind::missing) return false;
    FileWork& file = run.file;
    run_paths::temporary(run.currentPath, file.tempPath);
    // Only a plain file of ours: no link, folder or read-only file stands in for the game file.
    if (platform::probeForWriting(file.tempPath) != platform::PathKind::writable) return false;
    std::uint64_t size = 0;
    if (file.game.openRead(file.tempPath) && file.game.size(size) && size == entry.newSize) return true;
    file.game.close();
    return false;
}

bool complete(RunState& run) { return platform::replaceDurably(run.file.tempPath, run.currentPath); }

}  // namespace leftover_replacement
