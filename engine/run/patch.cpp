// PatchClass: construction, the step function check() with its states and its budget; each
// step hands pieces of work to the verification or the patch pass.
#include "run/patch.h"

#include <cstring>

#include "run/messages.h"

PatchClass::PatchClass(HWND window, const package::Index& validated, package::ByteSource& bytes)
    : run(window, validated, bytes) {
    run.temps.decide(validated);
    std::memcpy(regKey, validated.regKey(), std::strlen(validated.regKey()) + 1);
    std::memcpy(regValue, validated.regValue(), std::strlen(validated.regValue()) + 1);
    platform::readMachineString(regKey, regValue, run.gamePath, sizeof run.gamePath);
}

bool PatchClass::getGamePath(char* destination) {
    if (run.gamePath[0] == '\0') return false;
    std::memcpy(destination, run.gamePath, std::strlen(run.gamePath) + 1);
    return true;
}

bool PatchClass::check(const char* text) {
    if (phase_ == RunPhase::idle) return std::strlen(text) >= 2 && start(text);
    return step();
}

bool PatchClass::start(const char* folder) {
    if (phase_ != RunPhase::idle || !run_paths::keepFolder(folder, run.gamePath)) return false;
    // A folder that is not there (or is a file) is refused before anything is looked at.
    const platform::PathKind kind = platform::probeForWriting(run.gamePath);
    if (kind == platform::PathKind::missing || kind == platform::PathKind::writable ||
        kind == platform::PathKind::notWritable) {
        run.report(messages::kNoGameFolder, run.gamePath);
        return false;
    }
    phase_ = RunPhase::folderAccepted;
    run.changesAllowed = run.changesRefused = run.diskFull = false;
    verify.restart();
    run.noCrcCheck = false;
    run.alreadyNew.clear();
    run.leftovers.clear();
    run.choices.clear();
    run.keptSources.clear();
    run.keepEveryLater = false;
    failedCount = 0;
    phase_ = RunPhase::verifying;
    return true;
}

bool PatchClass::step() {
    switch (phase_) {
    case RunPhase::verifying:
    case RunPhase::patching:
        runStep();
        return true;
    case RunPhase::finished:
        return true;
    case RunPhase::idle:
    case RunPhase::folderAccepted:
        break;
    }
    return false;
}

void PatchClass::runStep() {
    stepPieces();
    if (run.changesRefused || run.diskFull) abortProcess();
}

void PatchClass::stepPieces() {
    const std::uint32_t started = platform::milliseconds();
    const RunPhase pass = phase_;
    std::uint64_t spent = 0;
    held = false;
    for (;;) {
        if (pass == RunPhase::verifying && packageCheck.due()) {
            // The package itself first, before verification opens any game file.
            if (packageCheck.next(run, spent) == Outcome::failed) return abortProcess();
        } else {
            if (!run.file.open) {
                // The end of a pass is a step of its own, after the step of its last file.
                if (run.count >= run.index.entryCount()) {
                    if (pass == RunPhase::patching) patching.endStep();
                    held = patching.holdsFiles();
                    if (spent == 0 && !held) endPass();
                    return;
                }
                spent += StepLimits::kFileCost;
            }
            const Outcome outcome = pass == RunPhase::verifying ? verify.next(spent) : patching.next(spent);
            if (outcome == Outcome::failed) {
                if (pass == RunPhase::verifying) {
                    abortProcess();
                } else if (!run.changesRefused && !run.diskFull) {
                    patching.countFailure();
                }
                return;
            }
            if (outcome == Outcome::pause) {
                // The patch pass pauses only for the answer on changes.
                held = pass == RunPhase::patching;
                return;
            }
        }
        if (spent >= run.limits.stepBytes || platform::milliseconds() - started >= run.limits.stepMillis) {
            if (run.file.open) run.file.spansSteps = true;
            if (pass == RunPhase::patching) patching.endStep();
            return;
        }
    }
}

void PatchClass::endPass() {
    run.count = 0;
    if (phase_ == RunPhase::verifying) {
        phase_ = RunPhase::patching;
    } else {
        abortProcess();
        phase_ = RunPhase::finished;
    }
}
