// TextMeasure: GetTextExtentPoint32W in the control's own font (the system font when it has
// none) against the width of its formatting rectangle.
#include "text_measure.h"

#include <cwchar>

#include "io/win_path.h"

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
