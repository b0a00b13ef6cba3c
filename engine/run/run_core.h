// RunCore: one patch run over a game folder, driven one bounded step at a time by its caller:
// the run's phases and the step budget; the passes and the paths are pieces it calls. A step
// shows nothing and calls nobody: it returns typed events (run_events.h), and the caller
// answers a question or gives leave to change the folder with a call of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/package.h"
#include "run/package_check.h"
#include "run/patch_pass.h"
#include "run/run_events.h"
#include "run/run_phase.h"
#include "run/run_state.h"
#include "run/verify_pass.h"

class RunCore {
public:
    // `validated` is what package::validate made of `bytes`; both are borrowed and must stay
    // alive as long as the object. The payloads are read from `bytes` as they are used.
    RunCore(const package::Index& validated, package::ByteSource& bytes);
    // A file in progress is dropped: its temporary file goes, the game file stays old.
    ~RunCore() { endRun(); }
    RunCore(const RunCore&) = delete;
    RunCore& operator=(const RunCore&) = delete;

    // While idle: a run on `folder`. False, with nothing looked at, when the folder is refused:
    // a failure event (Fault::noGameFolder) says so when it is not there.
    bool start(const char* folder);
    // The next event: those of the last step first; when none is left and a pass is under
    // way, one step of it, ending with a progress, question, permission, finished or stopped
    // event. Idle or finished, with nothing left: stopped or finished.
    RunEvent next();
    // The answer to the question that ended the last step: Yes waives its check for the rest
    // of the object's life; No stops the run.
    void answer(bool yes);
    // Changes of the game folder wait for permit() from now on, instead of being allowed.
    void askChanges() { run.asksChanges = true; }
    // Leave to change the game folder for the current run, given at any time before or after
    // the permission event: refused stops the run with nothing changed.
    void permit(bool allowed);
    // Leave was given or refused for the current run.
    bool permitted() const { return run.changesAllowed || run.changesRefused; }
    // Stops the run: the file in progress and the finished ones waiting for their renames
    // dropped; idle afterwards.
    void stop();

    RunPhase phase() const { return run.phase; }
    char (&gamePath())[run_paths::kPathCapacity] { return run.gamePath; }
    const char* currentPath() const { return run.currentPath; }
    // How far the package's own check is while the current path is not yet a file's; -1
    // otherwise.
    int packagePercent() const { return run.packagePercent; }
    const package::Index& index() const { return run.index; }
    // Entries of the current run's patch pass that were not written.
    std::uint32_t failedCount() const { return failures; }
    // Entries of the current pass begun so far.
    std::uint32_t count() const { return run.count; }
    // How far the current path's file is (0 to 99) while it spans steps; -1 otherwise.
    int filePercent() const { return run.file.percent(); }
    // Whether the current path's entry removes its file.
    bool currentIsRemoval() const { return run.removal; }
    void setStepLimits(const StepLimits& limits) { run.limits = limits; }
    // Where the patch pass gets each entry's content; makeContentSource unless a test says.
    void setSourceFactory(SourceFactory factory) { patching.setSourceFactory(factory); }
    // For a package validated to package::Depth::entries: verification first sums it (when
    // `hasCrc`) and decodes each delta stream whole; a failure (Fault::packageDamaged) stops
    // the run before any game file is looked at.
    void checkPackageFirst(bool hasCrc, std::uint32_t crc) { packageCheck.want(hasCrc, crc); }
    // The run stopped because that check failed: nothing of the package can be used.
    bool packageDamaged() const { return packageCheck.failed(); }
    // The last run stopped in the patch pass because the disk was full.
    bool stoppedForFullDisk() const { return patching.stoppedForFullDisk(); }
    bool noSizeCheck() const { return verify.waivesSize(); }
    bool noCrcCheck() const { return verify.waivesCrc(); }

private:
    // One step: pieces of the current pass until its budget is spent; its events queued.
    void runStep();
    // Whatever the run stops at: the file in progress and the step's finished files dropped,
    // then the temporary folders removed where empty.
    void endRun() {
        run.file.close();
        patching.drop();
        run.temps.removeEmpty(run.gamePath, run.index);
    }
    // The run stops where it is; the events queued stay.
    void abortRun();
    // The pieces of one step; what ended it.
    RunEvent::Kind stepPieces();
    RunEvent::Kind endPass();

    RunState run;
    VerifyPass verify{run};
    PatchPass patching{run, failures};
    PackageCheck packageCheck;
    // The last step ended because a change waits for leave, with nothing else to do.
    bool held = false;
    std::uint32_t failures = 0;
};
