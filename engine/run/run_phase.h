// The phase a run is in. The installer's window reads it as a number (PatchClass::getProcess);
// everything else uses the names.
#pragma once

enum class RunPhase : signed char {
    idle = 0,            // no run, or the last one stopped
    folderAccepted = 1,  // the folder was taken; passed through within start() only
    verifying = 2,
    patching = 3,
    finished = 4,        // the patch pass ended; the final box is due
};

// Verification or the patch pass is under way.
constexpr bool isRunning(RunPhase phase) { return phase == RunPhase::verifying || phase == RunPhase::patching; }
