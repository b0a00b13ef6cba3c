// The requests to stop that reach a command from outside: SIGINT, SIGTERM and SIGHUP on
// POSIX; Ctrl+C, Ctrl+Break and the console's closing on Windows. One catcher at a time.
// A signal that is ignored when it would be caught (nohup, a background job) stays ignored,
// and what was there before comes back afterwards.
// POSIX: stop_signals_posix.cpp; Windows: stop_signals_win32.cpp.
#pragma once

namespace stop_signals {

// Runs in a signal handler (POSIX) or on the console's own thread (Windows): only
// async-signal-safe work. Gets SIGINT, SIGTERM or SIGHUP (Windows: SIGINT for Ctrl+C and
// Ctrl+Break, SIGTERM for the console closing).
using Handler = void (*)(int signalNumber);

// `handler` takes every request to stop from now on. A blocked read of the terminal returns
// (EINTR) rather than go on waiting.
void catchStops(Handler handler);
// The earlier handling back. On Windows a closing console waits for this (a few seconds at
// most) before it ends the process, so that the command can stop between files.
void restoreStops();

// From now on a write to a closed pipe fails (EPIPE) instead of ending the process, so that
// the command can report it; nothing on Windows, which has no such signal.
void ignoreClosedPipes();

// The request's name for messages: "SIGINT", "SIGTERM" or "SIGHUP" ("Ctrl+C" on Windows).
const char* nameOf(int signalNumber);

}  // namespace stop_signals
