// The engine's message boxes on a terminal: each box is printed with its caption, in UTF-8;
// a question reads one line from the input, and only "y", "yes" or "д" count as yes.
#pragma once

#include <cstdio>

#include "platform_host.h"

class ProgressBar;

class TerminalHost : public platform::PlatformHost {
public:
    // `answerYes` answers every question yes without reading. `progress` (optional) is
    // cleared before a box is printed.
    TerminalHost(std::FILE* out, std::FILE* in, bool answerYes, ProgressBar* progress)
        : out_(out), in_(in), answerYes_(answerYes), progress_(progress) {}

    int messageBox(HWND owner, const char* text, const char* caption, unsigned buttons) override;

    // A box of the front end's own, shown the same way.
    void show(const char* caption, const char* text) { messageBox(nullptr, text, caption, platform::kButtonsOk); }

private:
    bool readAnswer();

    std::FILE* out_;
    std::FILE* in_;
    bool answerYes_;
    ProgressBar* progress_;
};
