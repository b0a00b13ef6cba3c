// ScreenDraw and Print: the bitmap copy and the shadowed text the main window paints with;
// SetText: a control's text, through the wide API as every text the window shows; TextMeasure:
// whether a text fits a control's line.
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

TextMeasure::TextMeasure(HWND control) : control_(control), dc_(GetDC(control)) {
    // No font set: the control draws with the system font, the context's own.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (dc_ && font) previous_ = SelectObject(dc_, font);
    RECT shown = {};
    SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
    width_ = shown.right - shown.left;
}

TextMeasure::~TextMeasure() {
    if (!dc_) return;
    if (previous_) SelectObject(dc_, previous_);
    ReleaseDC(control_, dc_);
}

bool TextMeasure::fits(const char* text) const {
    // Unmeasurable: the whole text, as before, clipped by the control.
    if (!dc_ || width_ <= 0) return true;
    const platform::WideText wide(text);
    SIZE size = {};
    if (!GetTextExtentPoint32W(dc_, wide, static_cast<int>(std::wcslen(wide)), &size)) return true;
    return size.cx <= width_;
}
