// WindowProcedure: the main window's controls, painting, buttons and dragging by the body.
#include "globals.h"
#include "folder_text.h"
#include "format/package.h"
#include "io/win_path.h"
#include "package_thread.h"
#include "texts.h"

namespace {

// Publisher's credit line, string 1 of the resources; at most this many characters are shown.
constexpr int kCreditCapacity = 256;
constexpr int kCreditStringId = 1;

// Set once the engine accepts a folder: leaving afterwards without a finished pass is a stop.
bool runBegun = false;

// A finished run whose final box waits for the package's check is under way too.
bool RunUnderWay() {
    const RunPhase state = patch->phase();
    return isRunning(state) || (state == RunPhase::finished && package_thread::running());
}

// The exit code of leaving in the engine's current state.
int LeavingExitCode() {
    switch (patch->phase()) {
    case RunPhase::idle: return runBegun ? kExitStopped : kExitDone;
    case RunPhase::finished: return patch->getFailedCount() == 0 ? kExitDone : kExitDoneWithErrors;
    default: return kExitStopped;
    }
}

// The cancel question, for Отмена and for a close request alike; Yes ends the program before
// the loop takes another step.
void AskToStop(HWND window) {
    if (platform::messageBox(window, texts::kCancelQuestion, texts::kCaptionAttention, MB_YESNO) == IDYES)
        PostQuitMessage(kExitStopped);
}

void CreateControls(HWND window) {
    progress = CreateWindowExW(0, L"Edit", nullptr, WS_CHILD | WS_BORDER, 40, 250, 520, 20, window,
                               nullptr, g_hInst, nullptr);
    // Scrolls as the folder is typed, and takes as long a folder as the run can use.
    edit = CreateWindowExW(0, L"Edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 40, 350, 300, 20,
                           window, nullptr, g_hInst, nullptr);
    SendMessageW(edit, EM_SETLIMITTEXT, package::kMaxPathLength, 0);
    button = CreateWindowExW(0, L"Button", platform::WideText(texts::kBrowseButton), WS_CHILD | WS_VISIBLE, 350,
                             350, 100, 25, window, reinterpret_cast<HMENU>(kCommandBrowse), g_hInst, nullptr);
    install = CreateWindowExW(0, L"Button", platform::WideText(texts::kStartButton), WS_CHILD | WS_VISIBLE, 460,
                              350, 100, 25, window, reinterpret_cast<HMENU>(kCommandStart), g_hInst, nullptr);
    cancel = CreateWindowExW(0, L"Button", platform::WideText(texts::kCancelButton), WS_CHILD | WS_VISIBLE, 410,
                             380, 100, 25, window, reinterpret_cast<HMENU>(kCommandCancel), g_hInst, nullptr);
}

void Paint(HWND window) {
    // Every paint redraws the whole window, whatever part was uncovered.
    InvalidateRect(window, nullptr, TRUE);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    ScreenDraw(dc, hBitmap, 0, 0, 640, 480);
    SetBkMode(dc, TRANSPARENT);

    wchar_t credit[kCreditCapacity];
    if (LoadStringW(g_hInst, kCreditStringId, credit, kCreditCapacity) > 0) Print(dc, 250, 455, credit);
    Print(dc, 40, 330, platform::WideText(texts::kPrompt));

    HFONT headline = CreateFontW(37, 0, 0, 0, FW_NORMAL, 1, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"Impact");
    HGDIOBJ previous = SelectObject(dc, headline);
    SetTextAlign(dc, TA_CENTER);
    Print(dc, 320, 40, platform::WideText(patch->getTitle()));
    SelectObject(dc, previous);
    DeleteObject(headline);
    EndPaint(window, &paint);
}

// The folder box's text in Windows-1251 (at most 255 characters) without the blanks around it,
// or false when there is none or it holds a character that Windows-1251 lacks: the user has
// been told.
bool ReadFolderBox(HWND window, char* text) {
    wchar_t typed[256] = {};
    SendMessageW(edit, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(typed));
    if (!platform::narrowText(typed, text, 256)) {
        platform::messageBox(window, texts::kFolderNotInCp1251, texts::kCaptionError, MB_OK);
        return false;
    }
    TrimBlanks(text);
    if (text[0] == '\0') {
        platform::messageBox(window, texts::kNoFolder, texts::kCaptionError, MB_OK);
        return false;
    }
    return true;
}

void Command(HWND window, WPARAM command, char* text) {
    switch (command) {
    case kCommandBrowse:
        if (GetDir(text)) SetText(edit, text);
        break;
    case kCommandStart:
        // A box of the run that waits for the package's check comes before anything else.
        if (patch->boxDue() || !ReadFolderBox(window, text)) break;
        patch->check(text);
        if (patch->phase() != RunPhase::idle) runBegun = true;
        break;
    case kCommandCancel:
        // Once finished the final box, shown on the next pass, ends the program.
        if (patch->phase() == RunPhase::idle) PostQuitMessage(LeavingExitCode());
        else if (RunUnderWay()) AskToStop(window);
        break;
    default:
        break;
    }
}

}  // namespace

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    char text[256] = {};
    switch (message) {
    case WM_CREATE:
        CreateControls(window);
        return 0;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_COMMAND:
        Command(window, wParam, text);
        return 0;
    case WM_LBUTTONDOWN:
        // The system's move loop, as if the missing caption had been pressed.
        SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return 0;
    case WM_CLOSE:
        // Alt+F4, SC_CLOSE and any other close request. While a box or the folder browser
        // holds the window (disabled) its own answer comes first; during a run the user is
        // asked as by Отмена; a finished run ends through its final box.
        if (!IsWindowEnabled(window)) return 0;
        if (RunUnderWay()) AskToStop(window);
        else if (patch->phase() == RunPhase::idle) DestroyWindow(window);
        return 0;
    case WM_SIZE:
        // Minimizing comes as sent messages, which bring no step of their own.
        if (wParam == SIZE_MINIMIZED) KeepRunGoing(window);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_DESTROY:
        PostQuitMessage(LeavingExitCode());
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
