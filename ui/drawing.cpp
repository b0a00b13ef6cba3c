// ScreenDraw and Print: the bitmap copy and the shadowed text the main window paints with;
// SetText: a control's text, through the wide API as every text the window shows.
#include <cwchar>

#include "globals.h"
#include "io/win_path.h"

void ScreenDraw(HDC target, HBITMAP bitmap, int x, int y, int width, int height) {
    HDC memory = CreateCompatibleDC(target);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(target, x, y, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
}

void Print(HDC target, int x, int y, const wchar_t* text) {
    const int length = static_cast<int>(std::wcslen(text));
    // Black copy first, white one pixel up and left over it: the shadow falls right and down.
    SetTextColor(target, RGB(0, 0, 0));
    TextOutW(target, x, y, text, length);
    SetTextColor(target, RGB(255, 255, 255));
    TextOutW(target, x - 1, y - 1, text, length);
}

void SetText(HWND control, const char* text) {
    const platform::WideText wide(text);
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(static_cast<const wchar_t*>(wide)));
}
