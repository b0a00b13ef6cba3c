// PatchClass: one patch run over a game folder, driven one bounded step per check() call:
// the run's states and the step budget; the passes and the paths are pieces it calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/package.h"
#include "io/platform.h"
#include "run/package_check.h"
#include "run/patch_pass.h"
#include "run/run_phase.h"
#include "run/run_state.h"
#include "run/verify_pass.h"

class PatchClass {
public:
    // `validated` is what package::validate made of `bytes`; both are borrowed and must stay
    // alive as long as the object. The payloads are read from `bytes` as they are used.
    PatchClass(HWND window, const package::Index& validated, package::ByteSource& bytes);
    // A file in progress is dropped: its temporary file goes, the game file stays old.
    ~PatchClass() { endRun(); }
    PatchClass(const PatchClass&) = delete;
    PatchClass& operator=(const PatchClass&) = delete;

    // The window's one call: while idle, a text of two characters or more starts a run on
    // that folder (start); otherwise one step (step).
    bool check(const char* text);
    // A run on `folder`: false, with nothing looked at, when the folder is refused (a box
    // says why when it is not there).
    bool start(const char* folder);
    // One bounded step of the run; false while idle.
    bool step();
    bool getGamePath(char* destination);
    RunPhase phase() const { return phase_; }
    // The phase as the window's number (run_phase.h gives each its value).
    signed char getProcess() const { return static_cast<signed char>(phase_); }
    char* getCurrentPath() { return run.currentPath; }
    const char* getTitle() { return run.index.title(); }
    void abortProcess() {
        endRun();
        phase_ = RunPhase::idle;
        run.count = 0;
    }
    // Entries of the current run's patch pass that were not written.
    std::uint32_t getFailedCount() const { return failedCount; }
    // Entries of the current pass begun so far.
    std::uint32_t getCount() const { return run.count; }
    // How far the current path's file is (0 to 99) while it spans steps; -1 otherwise.
    int getFilePercent() const { return run.file.percent(); }
    // Whether the current path's entry removes its file (the progress line says so).
    bool currentIsRemoval() const { return run.removal; }
    void setStepLimits(const StepLimits& limits) { run.limits = limits; }
    // Called before each of the run's message boxes (the front end shows the file it names).
    // The box is not shown when it returns false.
    void setBeforeBox(bool (*hook)(void* context), void* context) {
        run.beforeBox = hook;
        run.beforeBoxContext = context;
    }
    // Where the patch pass gets each entry's content; makeContentSource unless a test says.
    void setSourceFactory(SourceFactory factory) { run.makeSource = factory; }
    // `hook` is asked, and may wait, before the patch pass first changes the game folder;
    // when it refuses the run stops there with nothing changed and no box (the caller tells
    // why). A caller that checks the package on a thread of its own lets the passes start
    // meanwhile; one whose steps may not wait answers not yet: the pass writes its temporary
    // files on, and the change waits for a later step (the step ends there).
    void setBeforeChanges(Changes (*hook)(void* context), void* context) {
        run.beforeChanges = hook;
        run.beforeChangesContext = context;
    }
    // For a package validated to package::Depth::entries: verification first sums it (when
    // `hasCrc`) and decodes each delta stream whole, and a failure shows `damaged` and ends
    // the run before any game file is looked at.
    void checkPackageFirst(const char* damaged, bool hasCrc, std::uint32_t crc) {
        packageCheck.want(damaged, hasCrc, crc);
    }
    // The run stopped because that check failed: nothing of the package can be used.
    bool packageDamaged() const { return packageCheck.failed(); }
    // The last run stopped in the patch pass because the disk was full (its box told so).
    bool stoppedForFullDisk() const { return run.diskFull; }
    // The last step ended because a change waits for beforeChanges's answer (nothing else
    // to do until it comes).
    bool heldBack() const { return held; }

private:
    friend struct PatchClassProbe;  // tests read the run's position

    // One step: pieces of the current pass until its budget is spent; the run stops when
    // its changes were refused.
    void runStep();
    // Whatever the run stops at: the file in progress and the step's finished files dropped,
    // then the temporary folders removed where empty.
    void endRun() {
        run.file.close();
        patching.drop();
        run.temps.removeEmpty(run.gamePath, run.index);
    }
    void stepPieces();
    void endPass();

    RunState run;
    VerifyPass verify{run};
    PatchPass patching{run, failedCount};
    PackageCheck packageCheck;
    char regKey[package::kRegKeyCapacity] = {};
    char regValue[package::kRegValueCapacity] = {};
    RunPhase phase_ = RunPhase::idle;
    bool held = false;
    std::uint32_t failedCount = 0;
};
