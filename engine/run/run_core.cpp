// RunCore: the start of a run, the step with its budget and its phases, the events each step
// leaves, and the caller's answers; each step hands pieces of work to the verification or the
// patch pass.
#include "run/run_core.h"

#include <cstring>

RunCore::RunCore(const package::Index& validated, package::ByteSource& bytes) : run(validated, bytes) {
    run.temps.decide(validated);
}

bool RunCore::start(const char* folder) {
    if (run.phase != RunPhase::idle || !run_paths::keepFolder(folder, run.gamePath)) return false;
    // A folder that is not there (or is a file) is refused before anything is looked at.
    const platform::PathKind kind = platform::probeForWriting(run.gamePath);
    if (kind == platform::PathKind::missing || kind == platform::PathKind::writable ||
        kind == platform::PathKind::notWritable) {
        run.report(Fault::noGameFolder, run.gamePath);
        return false;
    }
    run.phase = RunPhase::folderAccepted;
    run.changesAllowed = run.changesRefused = false;
    verify.restart();
    patching.restart();
    run.alreadyNew.clear();
    run.leftovers.clear();
    run.choices.clear();
    failures = 0;
    run.phase = RunPhase::verifying;
    return true;
}

RunEvent RunCore::next() {
    if (!run.events.empty()) return run.events.pop();
    // A question left unanswered is answered No.
    if (run.questionOpen) answer(false);
    if (isRunning(run.phase)) {
        runStep();
        return run.events.pop();
    }
    RunEvent none;
    none.kind = run.phase == RunPhase::finished ? RunEvent::Kind::finished : RunEvent::Kind::stopped;
    none.phase = run.phase;
    return none;
}

void RunCore::answer(bool yes) {
    if (!run.questionOpen) return;
    run.questionOpen = false;
    if (verify.answer(run.openQuestion, yes) == Outcome::failed) abortRun();
}

void RunCore::permit(bool allowed) {
    if (permitted()) return;
    run.changesAllowed = allowed;
    run.changesRefused = !allowed;
}

void RunCore::stop() {
    abortRun();
    run.questionOpen = false;
    run.events.clear();
}

void RunCore::abortRun() {
    endRun();
    run.phase = RunPhase::idle;
    run.rewind();
}

void RunCore::runStep() {
    run.changesWanted = false;
    RunEvent::Kind kind = stepPieces();
    if (run.changesRefused || patching.stoppedForFullDisk()) {
        abortRun();
        kind = RunEvent::Kind::stopped;
    }
    // The change waited for leave: the caller is asked.
    if (kind == RunEvent::Kind::progress && run.changesWanted && !permitted()) kind = RunEvent::Kind::permission;
    if (kind == RunEvent::Kind::question) return;  // its event is the step's last already
    RunEvent& last = run.events.push();
    last.kind = kind;
    last.blocked = kind == RunEvent::Kind::permission && held;
    last.phase = run.phase;
    last.count = run.count;
}

RunEvent::Kind RunCore::stepPieces() {
    const std::uint32_t started = platform::milliseconds();
    const RunPhase pass = run.phase;
    std::uint64_t spent = 0;
    held = false;
    for (;;) {
        if (pass == RunPhase::verifying && packageCheck.due()) {
            // The package itself first, before verification opens any game file.
            if (packageCheck.next(run, spent) == Outcome::failed) {
                abortRun();
                return RunEvent::Kind::stopped;
            }
        } else if (pass == RunPhase::patching && patching.waitsForLeaveAfterFullDisk()) {
            held = !patching.endAfterFullDisk();
            return held ? RunEvent::Kind::permission : RunEvent::Kind::progress;
        } else {
            if (!run.file.open) {
                // The end of a pass is a step of its own, after the step of its last file.
                if (run.count >= run.index.entryCount()) {
                    if (pass == RunPhase::patching) patching.endStep();
                    held = patching.holdsFiles();
                    if (held) return RunEvent::Kind::permission;
                    if (spent == 0) return endPass();
                    return RunEvent::Kind::progress;
                }
                spent += StepLimits::kFileCost;
            }
            const Outcome outcome = pass == RunPhase::verifying ? verify.next(spent) : patching.next(spent);
            if (outcome == Outcome::failed) {
                if (pass == RunPhase::verifying) {
                    abortRun();
                    return RunEvent::Kind::stopped;
                }
                if (patching.waitsForLeaveAfterFullDisk()) {
                    held = true;
                    return RunEvent::Kind::permission;
                }
                if (!run.changesRefused && !patching.stoppedForFullDisk()) patching.countFailure();
                return RunEvent::Kind::progress;
            }
            if (outcome == Outcome::endStep) {
                // Verification ends a step at a question, the patch pass at a change that
                // waits for leave.
                if (pass == RunPhase::verifying) return RunEvent::Kind::question;
                held = true;
                return RunEvent::Kind::permission;
            }
        }
        if (spent >= run.limits.stepBytes || platform::milliseconds() - started >= run.limits.stepMillis ||
            !run.events.roomForPiece()) {
            if (run.file.open) run.file.spansSteps = true;
            if (pass == RunPhase::patching) patching.endStep();
            return RunEvent::Kind::progress;
        }
    }
}

RunEvent::Kind RunCore::endPass() {
    run.rewind();
    if (run.phase == RunPhase::verifying) {
        run.phase = RunPhase::patching;
        return RunEvent::Kind::progress;
    }
    abortRun();
    run.phase = RunPhase::finished;
    return RunEvent::Kind::finished;
}
