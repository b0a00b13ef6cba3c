// The package's deep check beside the installer's run (PackageCheckThread on a reader of its
// own): started at the first Старт, answered before the run's first change and its boxes, and
// waited for without holding up the window: the run's steps end, and a box waits in a loop of
// its own that keeps the window answering (Отмена and closing ask as ever).
#pragma once

#include <windows.h>

#include "format/package.h"
#include "run/run_state.h"

namespace package_thread {

// Starts the check once; false when its reader cannot be had (the installer is damaged).
bool start(HINSTANCE instance, const package::Index& index);
// Stops the check and waits for its thread; before the package and the index go.
void stop();
// The check was started and found the package damaged.
bool failed();
// The check is under way.
bool running();
unsigned percent();

// The engine's hook before the first change: not yet while the check runs.
Changes beforeChanges(void* context);
// The engine's hook before each box of the run: waits for the check, then lets the box show
// unless the package is damaged or the user stopped the program meanwhile.
bool beforeBox(void* context);
// A box waits in beforeBox: Старт must not step the run inside that wait.
bool boxWaits();

}  // namespace package_thread
