// The front end's globals: the instance, the window's controls, the background and the one
// patch run.
#pragma once

#include <windows.h>

#include "run/exit_codes.h"
#include "run/patch.h"

extern HINSTANCE g_hInst;
extern HWND edit;      // folder box
extern HWND progress;  // progress line, hidden while idle
extern HWND button;    // browse (command 5)
extern HWND install;   // start (command 7)
extern HWND cancel;    // cancel (command 8)
extern HBITMAP hBitmap;
extern PatchClass* patch;
extern const wchar_t szClassName[];

// Command ids of the three buttons.
constexpr int kCommandBrowse = 5;
constexpr int kCommandStart = 7;
constexpr int kCommandCancel = 8;

// Posted to the main window to bring the next step of a run when no other message would;
// the window procedure leaves it to the default handling, which does nothing.
constexpr UINT kStepMessage = WM_APP;
// After a step, and when the window is minimized: makes sure a message follows while a run
// is under way or a box of it or its final box is due.
void KeepRunGoing(HWND window);

// Exit codes (run/exit_codes.h): kExitStopped also when the user stopped a run (Отмена or a
// close request) or leaves after a run stopped in verification.

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ScreenDraw(HDC target, HBITMAP bitmap, int x, int y, int width, int height);
void Print(HDC target, int x, int y, const wchar_t* text);
// A control's text from Windows-1251.
void SetText(HWND control, const char* text);
bool GetDir(char* out);
// The browser's COM apartment (single-threaded) on the GUI thread, from start-up to the end.
void StartFolderBrowser();
void EndFolderBrowser();
