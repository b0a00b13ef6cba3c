// Stop requests on Windows: a console control handler. Ctrl+C and Ctrl+Break are taken and
// handed on; for the console closing the process has a few seconds before the system ends it,
// which the handler spends waiting for the command to stop. A Ctrl+C ignored by the process
// that started this one never arrives, and stays ignored.
#include <windows.h>

#include <csignal>

#include "os/stop_signals.h"

namespace stop_signals {

namespace {

// The system ends the process 5 s after a close event whatever the handler does.
constexpr DWORD kCloseWaitMs = 4500;

volatile Handler current = nullptr;
HANDLE stopped = nullptr;  // set once the command has stopped

BOOL WINAPI onConsoleEvent(DWORD event) {
    const Handler handler = current;
    if (!handler) return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        handler(SIGINT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        handler(SIGTERM);
        if (stopped) WaitForSingleObject(stopped, kCloseWaitMs);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void catchStops(Handler handler) {
    if (!stopped) stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopped) ResetEvent(stopped);
    current = handler;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void restoreStops() {
    current = nullptr;
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    if (stopped) SetEvent(stopped);
}

void ignoreClosedPipes() {}

const char* nameOf(int signalNumber) {
    switch (signalNumber) {
    case SIGINT: return "Ctrl+C";
    case SIGTERM: return "the console's closing";
    default: return "a stop request";
    }
}

}  // namespace stop_signals
