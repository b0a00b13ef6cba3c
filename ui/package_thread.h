// The package's deep check beside the installer's run (PackageCheckThread on a reader of its
// own): started at the first Старт; the run's boxes and its first change wait for it, while
// the window goes on answering (the message loop asks here). Without a reader or a thread for
// it, the run's own steps check the package first, as a run without it did.
#pragma once

#include <windows.h>

#include <cstdint>

#include "format/package.h"
#include "run/patch.h"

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

}  // namespace package_thread
