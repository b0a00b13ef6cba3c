// The installer's package check beside its run: one PackageCheckThread over a second reader of
// the installer's file (or the run's steps, see startPackageCheck); while a box waits for it,
// messages are handled and the progress line shows how far it is.
#include "package_thread.h"

#include <memory>

#include "globals.h"
#include "own_package.h"
#include "run/package_check_start.h"
#include "check/package_check_thread.h"

namespace package_thread {

namespace {

OwnPackage reader;
std::unique_ptr<PackageCheckThread> check;
bool started = false;
bool quitting = false;
bool waiting = false;

}  // namespace

void start(HINSTANCE instance, const package::Index& index, PatchClass& patch, bool hasCrc, std::uint32_t crc,
           const char* damaged) {
    if (started) return;
    started = true;
    // A second reader the installer's own file cannot give is no damage: the run's reader
    // checks the package in its steps instead.
    const bool readable = reader.open(instance);
    check = startPackageCheck(patch, readable ? &reader : nullptr, index, hasCrc, crc, damaged);
    if (!check) reader.close();
}

void stop() {
    check.reset();
    reader.close();
}

bool failed() { return check && check->state() == PackageCheckThread::State::failed; }
bool running() { return check && check->state() == PackageCheckThread::State::running; }
unsigned percent() { return check ? check->percent() : 0; }

Changes beforeChanges(void*) {
    if (quitting || failed()) return Changes::refused;
    return running() ? Changes::notYet : Changes::allowed;
}

bool boxWaits() { return waiting; }

bool beforeBox(void* context) {
    waiting = true;
    while (running() && !quitting) {
        ShowCheckProgress();
        // Wakes at once for input; otherwise looks at the check again soon.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // A confirmed cancel: the main loop ends on it, with its exit code.
                quitting = true;
                PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    waiting = false;
    if (quitting || failed()) return false;
    ShowProgressBeforeBox(context);
    return true;
}

}  // namespace package_thread
