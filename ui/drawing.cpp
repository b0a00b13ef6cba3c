// ScreenDraw and Print: the bitmap copy and the shadowed text the main window paints with.
#include <cstring>

#include "globals.h"

void ScreenDraw(HDC target, HBITMAP bitmap, int x, int y, int width, int height) {
    HDC memory = CreateCompatibleDC(target);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(target, x, y, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
}

void Print(HDC target, int x, int y, const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    // Black copy first, white one pixel up and left over it: the shadow falls right and down.
    SetTextColor(target, RGB(0, 0, 0));
    TextOutA(target, x, y, text, length);
    SetTextColor(target, RGB(255, 255, 255));
    TextOutA(target, x - 1, y - 1, text, length);
}
