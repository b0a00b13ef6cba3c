// WinMain: loads the package and background, opens the main window, and drives the patch run
// one engine step (a bounded amount of work) after every dispatched message.
#include <cstdio>

#include "check/package_validation.h"
#include "globals.h"
#include "decode/ahead_source.h"
#include "format/package.h"
#include "format/text_format.h"
#include "io/win_path.h"
#include "own_package.h"
#include "package_thread.h"
#include "progress_text.h"
#include "text_measure.h"
#include "run/messages.h"
#include "texts.h"

HINSTANCE g_hInst = nullptr;
HWND edit = nullptr;
HWND progress = nullptr;
HWND button = nullptr;
HWND install = nullptr;
HWND cancel = nullptr;
HBITMAP hBitmap = nullptr;
PatchClass* patch = nullptr;
const wchar_t szClassName[] = L"Orvandel";

namespace {

constexpr int kBackgroundResourceId = 2;
// The progress line is redrawn at most this often (milliseconds) while a pass goes on: each
// repaint is a round to the display, and faster than this the eye reads nothing more.
constexpr DWORD kProgressInterval = 100;

bool RegisterWindowClass() {
    // A Unicode window: typed text and every text shown pass the system's code page by.
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = g_hInst;
    // The executable's own icon group; the small icon is derived from it.
    windowClass.hIcon = LoadIconA(g_hInst, "IDI_APPLICATION");
    windowClass.hIconSm = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1);
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = szClassName;
    return RegisterClassExW(&windowClass) != 0;
}

// The package, found and checked, as the engine reads it: through the installer's own file,
// in windows; it stays open until the run object is gone.
OwnPackage ownPackage;
package::Index packageIndex;

// False when the package is missing, cannot be read or its entries are not a package the
// engine can run: the installer is damaged. What grows with the payload (the checksum, the
// delta streams' decode) is checked beside the run (or in its steps) from Старт on, so that
// the window opens at once.
bool LoadPackage() {
    if (!ownPackage.open(g_hInst)) return false;
    return package::validate(ownPackage, &packageIndex, package::Depth::entries).valid;
}

// COM for the folder browser, from before the first window to every way out of WinMain.
struct FolderBrowserApartment {
    FolderBrowserApartment() { StartFolderBrowser(); }
    ~FolderBrowserApartment() { EndFolderBrowser(); }
    FolderBrowserApartment(const FolderBrowserApartment&) = delete;
    FolderBrowserApartment& operator=(const FolderBrowserApartment&) = delete;
};

// Start-up failures come before any game file is looked at.
int Refuse(const char* text) {
    platform::messageBox(nullptr, text, texts::kCaptionError, MB_OK);
    return kExitCannotRun;
}

void ShowFinalBox(HWND window) {
    const unsigned long failed = patch->getFailedCount();
    char text[512];
    int exitCode = kExitDone;
    if (failed == 0) {
        std::snprintf(text, sizeof text, "%s", texts::kPatchInstalled.bytes);
    } else {
        formatText<texts::kDoneWithErrors>(text, sizeof text, failed);
        exitCode = kExitDoneWithErrors;
    }
    // Anything but OK means the box could not be shown; a later pass shows it again.
    if (platform::messageBox(window, text, texts::kCaptionMessage, MB_OK) == IDOK) PostQuitMessage(exitCode);
}

// The damage the check beside the run found: the run stops with nothing changed (the file in
// progress and the finished ones waiting for their renames go), and the installer ends as one
// found damaged at its start does.
int EndDamaged(HWND window) {
    patch->abortProcess();
    platform::messageBox(window, texts::kDamaged, texts::kCaptionError, MB_OK);
    return kExitCannotRun;
}

// The percent the line shows for the check, or -1 when it shows something else.
int shownCheckPercent = -1;

// The progress line: the pass `state` is in, the file it is at, and how far a file that
// spans steps is.
void ShowProgress(RunPhase state) {
    shownCheckPercent = -1;
    const char* label = "";
    if (state == RunPhase::verifying) label = texts::kCheckingLabel;
    else if (state == RunPhase::patching) label = patch->currentIsRemoval() ? texts::kRemovingLabel : texts::kProcessingLabel;
    char tail[16] = "";
    const int percent = patch->getFilePercent();
    if (percent >= 0) std::snprintf(tail, sizeof tail, " %d%%", percent);
    // A deep path loses its middle, so that the line shows the file's own name.
    const TextMeasure measure(progress);
    const std::string text = ProgressText(label, patch->getCurrentPath(), tail,
                                          [&measure](const std::string& shown) { return measure.fits(shown.c_str()); });
    SetText(progress, text.c_str());
}

// Before a box of the run: the line names the file the box is about, painted at once.
void ShowProgressBeforeBox() {
    ShowWindow(progress, SW_SHOW);
    ShowProgress(patch->phase());
    UpdateWindow(progress);
}

// The line says how far the package's check is, painted at once when that changed.
void ShowCheckProgress() {
    const int percent = static_cast<int>(package_thread::percent());
    if (percent == shownCheckPercent) return;
    shownCheckPercent = percent;
    char data[64];
    formatText<messages::kPackageData>(data, sizeof data, static_cast<unsigned>(percent));
    char text[128];
    std::snprintf(text, sizeof text, "%s%s", texts::kCheckingLabel.bytes, data);
    ShowWindow(progress, SW_SHOW);
    SetText(progress, text);
    UpdateWindow(progress);
}

// Nothing to do but wait for the package's check: input wakes the loop at once.
void WaitForCheck() {
    ShowCheckProgress();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
}

int RunMessageLoop(HWND window) {
    // None yet, so that the first loop pass always sees a change.
    bool stateSeen = false;
    RunPhase previousState = RunPhase::idle;
    DWORD shownAt = 0;
    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        // A quit posted by this dispatch (a confirmed cancel) ends the run before another
        // step can change a file.
        if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) break;

        const RunPhase state = patch->phase();
        const bool stateChanged = !stateSeen || state != previousState;
        // The package's check starts with the first run and goes on beside it.
        if (state == RunPhase::verifying)
            package_thread::start(g_hInst, packageIndex, *patch, ownPackage.hasCrc(), ownPackage.crc(), texts::kDamaged);
        if (package_thread::failed()) return EndDamaged(window);
        if (stateChanged) ShowWindow(progress, state == RunPhase::idle ? SW_HIDE : SW_SHOW);
        // The folder may change once the check beside the run has passed, or when there is none.
        if (!package_thread::running()) patch->allowChanges();
        // Each box of the run waits for the check, then names its file on the line.
        if (patch->boxDue() && package_thread::running()) {
            WaitForCheck();
            previousState = state;
            stateSeen = true;
            KeepRunGoing(window);
            continue;
        }
        if (patch->boxDue()) ShowProgressBeforeBox();
        if (patch->check("")) {
            // Checked in the run's steps instead, and told already: the installer ends as one
            // found damaged at its start does.
            if (patch->packageDamaged() && !patch->boxDue()) return kExitCannotRun;
            // The final box, as any box, waits for the check.
            const bool waits = patch->waitsForChanges() || (state == RunPhase::finished && package_thread::running());
            if (state == RunPhase::finished && !waits) ShowFinalBox(window);
            // A pass of many small files takes a step every few milliseconds; the line follows
            // at the pace of the eye, and at once when the pass changes.
            const DWORD now = GetTickCount();
            if (waits) {
                WaitForCheck();
            } else if (!patch->boxDue() && (stateChanged || now - shownAt >= kProgressInterval)) {
                ShowProgress(state);
                shownAt = now;
            }
        }
        previousState = state;
        stateSeen = true;
        KeepRunGoing(window);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

// Usually the progress line's repaint is the message that brings the next step, but a
// minimized window is never repainted (nor a line with nothing to repaint): the run then
// posts a message of its own, unless typing, a click or a posted message waits, which come
// first anyway; so it never keeps them waiting.
void KeepRunGoing(HWND window) {
    if (!patch) return;  // a window minimized as it opens
    const RunPhase state = patch->phase();
    if (!isRunning(state) && state != RunPhase::finished && !patch->boxDue()) return;
    const bool repaintComes = !IsIconic(window) && GetUpdateRect(progress, nullptr, FALSE);
    const bool messageWaits = HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_SENDMESSAGE)) != 0;
    if (!repaintComes && !messageWaits) PostMessageA(window, kStepMessage, 0, 0);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    g_hInst = instance;
    const FolderBrowserApartment apartment;
    if (!RegisterWindowClass()) return Refuse(texts::kCannotStart);

    if (!LoadPackage()) return Refuse(texts::kDamaged);
    hBitmap = LoadBitmapA(g_hInst, MAKEINTRESOURCEA(kBackgroundResourceId));

    HWND window = CreateWindowExW(0, szClassName, platform::WideText(packageIndex.title()), 0,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr, g_hInst,
                                  nullptr);
    if (!window) return Refuse(texts::kCannotStart);

    patch = new PatchClass(window, packageIndex, ownPackage);
    // Its boxes wait for the package's check beside the run, and so do its changes.
    patch->holdBoxes();
    patch->askBeforeChanges();
    // A large new file is decoded on a thread a few chunks ahead of its writes.
    patch->setSourceFactory(&ahead::makeSource);
    char remembered[512];
    if (patch->getGamePath(remembered)) SetText(edit, remembered);
    ShowWindow(window, showCommand);

    // Dropping WS_BORDER from the caption pair takes the title bar off; the frame is
    // recalculated at once so the window never shows the old one.
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    SetWindowLongA(window, GWL_STYLE, style ^ WS_BORDER);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);

    const int exitCode = RunMessageLoop(window);
    delete patch;
    patch = nullptr;
    package_thread::stop();
    ownPackage.close();
    return exitCode;
}
