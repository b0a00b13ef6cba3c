// The exit code of each way a run ends, the same for the installer and `orvpatch apply`.
#pragma once

constexpr int kExitDone = 0;            // every file patched; also the installer left before any run
constexpr int kExitCannotRun = 1;       // a damaged installer or package, or no window: nothing written
constexpr int kExitDoneWithErrors = 2;  // the patch pass ended, but some files could not be updated
constexpr int kExitStopped = 3;         // stopped before the end; files patched before stay patched
