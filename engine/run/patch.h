// PatchClass: the installer window's side of a run: the calls its message loop drives
// (check, getProcess, getCurrentPath, getTitle, abortProcess, getGamePath), a thin layer over
// RunCore that shows the run's boxes where they come, and the folder remembered in the
// registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/package.h"
#include "io/platform.h"
#include "run/run_core.h"

class PatchClass {
public:
    // `validated` is what package::validate made of `bytes`; both are borrowed and must stay
    // alive as long as the object.
    PatchClass(HWND window, const package::Index& validated, package::ByteSource& bytes);
    PatchClass(const PatchClass&) = delete;
    PatchClass& operator=(const PatchClass&) = delete;

    // The window's one call: while idle, a text of two characters or more starts a run on
    // that folder (start); otherwise one step (step), its boxes shown as they come.
    bool check(const char* text);
    // A run on `folder`: false, with nothing looked at, when the folder is refused (a box
    // says why when it is not there).
    bool start(const char* folder);
    // One bounded step of the run (or the box left due by the last one); false while idle.
    bool step();
    bool getGamePath(char* destination);
    // While a box is due, where the run stood when it came.
    RunPhase phase() const { return due ? dueEvent.phase : core.phase(); }
    // The phase as the window's number (run_phase.h gives each its value).
    signed char getProcess() const { return static_cast<signed char>(phase()); }
    // The progress line's file: the due box's, or how far the package's check is.
    char* getCurrentPath();
    const char* getTitle() { return core.index().title(); }
    void abortProcess() {
        due = false;
        asks = waits = false;
        core.stop();
    }
    // Entries of the current run's patch pass that were not written.
    std::uint32_t getFailedCount() const { return core.failedCount(); }
    // Entries of the current pass begun so far.
    std::uint32_t getCount() const { return due ? dueEvent.count : core.count(); }
    // How far the current path's file is (0 to 99) while it spans steps; -1 otherwise.
    int getFilePercent() const { return due ? dueEvent.percent : core.filePercent(); }
    // Whether the current path's entry removes its file (the progress line says so).
    bool currentIsRemoval() const { return due ? dueEvent.removal : core.currentIsRemoval(); }
    void setStepLimits(const StepLimits& limits) { core.setStepLimits(limits); }
    // Where the patch pass gets each entry's content; makeContentSource unless a test says.
    void setSourceFactory(SourceFactory factory) { core.setSourceFactory(factory); }

    // Each box of the run waits for a call of its own instead of showing within the step:
    // the caller may wait for something first and show its line (boxDue says one waits).
    void holdBoxes() { holding = true; }
    bool boxDue() const { return due; }
    // Changes of the game folder wait for allowChanges() (or refuseChanges()) from now on:
    // until then the patch pass writes its temporary files on, and a step that can do
    // nothing else ends (waitsForChanges).
    void askBeforeChanges() { core.askChanges(); }
    void allowChanges() { core.permit(true); }
    void refuseChanges() { core.permit(false); }
    // The last step ended asking for that leave; waitsForChanges: with nothing else to do.
    bool asksForChanges() const { return asks; }
    bool waitsForChanges() const { return waits; }
    // For a package validated to package::Depth::entries: verification first sums it (when
    // `hasCrc`) and decodes each delta stream whole, and a failure shows `damaged` and ends
    // the run before any game file is looked at.
    void checkPackageFirst(const char* damaged, bool hasCrc, std::uint32_t crc) {
        damagedText = damaged;
        core.checkPackageFirst(hasCrc, crc);
    }
    // The run stopped because that check failed: nothing of the package can be used.
    bool packageDamaged() const { return core.packageDamaged(); }
    // The last run stopped in the patch pass because the disk was full (its box told so).
    bool stoppedForFullDisk() const { return core.stoppedForFullDisk(); }

private:
    friend struct PatchClassProbe;  // tests read the run's position

    // The core's events up to the step's last, each box shown (or left due while holding).
    void takeEvents();
    // Shows the due box; a question's answer goes to the core.
    void showDue();

    HWND window;
    RunCore core;
    const char* damagedText = "";
    bool holding = false;
    bool due = false;
    bool asks = false;
    bool waits = false;
    RunEvent dueEvent;
    char line[run_paths::kPathCapacity] = {};
    char regKey[package::kRegKeyCapacity] = {};
    char regValue[package::kRegValueCapacity] = {};
};
