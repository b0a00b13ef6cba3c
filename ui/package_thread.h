// The package's deep check beside the installer's run (PackageCheckThread on a reader of its
// own): started at the first Старт, answered before the run's first change and its boxes, and
// waited for without holding up the window: the run's steps end, and a box waits in a loop of
// its own that keeps the window answering (Отмена and closing ask as ever). Without a reader
// or a thread for it, the run's own steps check the package first, as a run without it did.
#pragma once

#include <windows.h>

#include <cstdint>

#include "format/package.h"
#include "run/patch.h"
#include "run/run_state.h"

namespace package_thread {

// Starts the check once, before the run's first step: on its thread, or in `patch`'s steps
// (which show `damaged` for a damaged package) when no reader or thread can be had.
void start(HINSTANCE instance, const package::Index& index, PatchClass& patch, bool hasCrc, std::uint32_t crc,
           const char* damaged);
// Stops the check and waits for its thread; before the package and the index go.
void stop();
// The check on its thread found the package damaged.
bool failed();
// The check on its thread is under way.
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
