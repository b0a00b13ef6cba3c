// PatchClass: the folder remembered in the registry, check() as start or step, and the run's
// events turned into its boxes, one after another as the core returns them.
#include "run/patch.h"

#include <cstdio>
#include <cstring>

#include "format/text_format.h"
#include "run/messages.h"
#include "run/run_boxes.h"

// Turns the core's events into message boxes, one bounded step per call. A call of check starts a
// run or steps it; takeEvents then reads events up to the step's last, and showDue shows the
// single event kept in dueEvent. While that event is due, the phase and progress line come from it
// instead of the core.
PatchClass::PatchClass(HWND owner, const package::Index& validated, package::ByteSource& bytes)
    : window(owner), core(validated, bytes) {
    std::memcpy(regKey, validated.regKey(), std::strlen(validated.regKey()) + 1);
    std::memcpy(regValue, validated.regValue(), std::strlen(validated.regValue()) + 1);
    platform::readMachineString(regKey, regValue, core.gamePath(), sizeof core.gamePath());
}

bool PatchClass::getGamePath(char* destination) {
    const char* folder = core.gamePath();
    if (folder[0] == '\0') return false;
    std::memcpy(destination, folder, std::strlen(folder) + 1);
    return true;
}

// The text lives in the object's one buffer, so the next call overwrites it. A negative percent
// selects the path; 0 already counts as package checking.
char* PatchClass::getCurrentPath() {
    const int percent = due ? dueEvent.packagePercent : core.packagePercent();
    if (percent >= 0)
        formatText<messages::kPackageData>(line, sizeof line, static_cast<unsigned>(percent));
    else
        std::snprintf(line, sizeof line, "%s", due ? dueEvent.line : core.currentPath());
    return line;
}

bool PatchClass::check(const char* text) {
    // A box still due may carry the idle phase, as after a refused start; it must be shown by
    // step, not taken for a new start.
    if (phase() == RunPhase::idle && !due) return std::strlen(text) >= 2 && start(text);
    return step();
}

bool PatchClass::start(const char* folder) {
    if (core.start(folder)) return true;
    // The box of a folder that is not there.
    takeEvents();
    return false;
}

bool PatchClass::step() {
    // Read before anything moves on, so the step that ends a run still returns true.
    const RunPhase at = phase();
    asks = waits = false;
    if (due) {
        const bool question = dueEvent.kind == RunEvent::Kind::question;
        showDue();
        // A question is the last event of its step; the events after any other follow.
        if (!question) takeEvents();
    } else if (isRunning(at)) {
        takeEvents();
    }
    return at != RunPhase::idle && at != RunPhase::folderAccepted;
}

// With holding set, two failures followed by progress take three steps: the first leaves box one
// due, the second shows it and leaves box two, the third shows that and reaches the progress
// event.
void PatchClass::takeEvents() {
    for (;;) {
        const RunEvent event = core.next();
        switch (event.kind) {
        case RunEvent::Kind::progress:
        case RunEvent::Kind::finished:
        case RunEvent::Kind::stopped:
            return;
        case RunEvent::Kind::permission:
            asks = true;
            waits = event.blocked;
            return;
        case RunEvent::Kind::question:
        case RunEvent::Kind::failure:
        case RunEvent::Kind::entryFailed:
            dueEvent = event;
            due = true;
            if (holding) return;
            showDue();
            if (event.kind == RunEvent::Kind::question) return;
            break;
        }
    }
}

void PatchClass::showDue() {
    due = false;
    run_boxes::Box box;
    if (!run_boxes::boxOf(dueEvent, damagedText, box)) return;
    const int answer = platform::messageBox(window, box.text, box.caption, box.buttons);
    if (dueEvent.kind == RunEvent::Kind::question) core.answer(answer == platform::kAnswerYes);
}
