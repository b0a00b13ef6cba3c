// Whether a text fits the line of an edit control: measured in the control's font against
// its formatting rectangle.
#pragma once

#include <windows.h>

// The control's font and width, held for as long as the object lives; texts in Windows-1251.
class TextMeasure {
public:
    explicit TextMeasure(HWND control);
    ~TextMeasure();
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;
    bool fits(const char* text) const;

private:
    HWND control_;
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
    int width_ = 0;
};
