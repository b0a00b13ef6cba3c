// Stop signals on POSIX: sigaction without SA_RESTART, each signal's earlier disposition kept
// and put back, an ignored one left alone.
#include "os/stop_signals.h"

#include <csignal>

namespace stop_signals {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCount = sizeof kStopSignals / sizeof kStopSignals[0];

struct sigaction earlier[kCount];
bool caught[kCount] = {};

}  // namespace

void catchStops(Handler handler) {
    for (int i = 0; i < kCount; ++i) {
        caught[i] = false;
        if (::sigaction(kStopSignals[i], nullptr, &earlier[i]) != 0 || earlier[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a question waiting for an answer gives up
        caught[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
}

void restoreStops() {
    for (int i = 0; i < kCount; ++i) {
        if (caught[i]) ::sigaction(kStopSignals[i], &earlier[i], nullptr);
        caught[i] = false;
    }
}

void ignoreClosedPipes() { ::signal(SIGPIPE, SIG_IGN); }

const char* nameOf(int signalNumber) {
    switch (signalNumber) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

}  // namespace stop_signals
