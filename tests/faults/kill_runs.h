// Runs of `orvpatch apply` killed with SIGKILL at random moments of the patch pass, for each
// package kind: every file must be its old or its new version after a kill (a file the update
// removes: there or gone), and a second `apply --yes` must bring the folder to exactly the
// new version.
#pragma once

#include "fault_fixture.h"

enum class PackageKind { Full, Compact };

class KillRunTest : public FaultTest {
protected:
    // Builds "patch.pkg" of `kind` from `pair`, measures one undisturbed run, then kills runs
    // at random moments of their patch pass until `killRuns` were killed inside it, checking
    // each folder and its second run. Prints a summary line starting with `label`.
    void killPatchPasses(const FolderPair& pair, PackageKind kind, int killRuns, const char* label);
};
