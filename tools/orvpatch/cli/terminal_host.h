// The run's message boxes on a terminal (apply calls it with each event's box): each box is
// printed with its caption, in UTF-8, with the system's separator between the folders of the
// paths it names; a question reads one line from the input, and only "y", "yes", "д" or
// "да", in any letter case, count as yes.
#pragma once

#include <cstdio>
#include <string>

#include "io/platform_host.h"

class ProgressBar;

class TerminalHost : public platform::PlatformHost {
public:
    // Reports go to `out`, questions and their prompts to `questions` (the terminal, not a
    // redirected stdout). `answerYes` answers every question yes without reading.
    // `progress` (optional) is ended where it stands before a box is printed, so that it stays
    // above the box.
    TerminalHost(std::FILE* out, std::FILE* questions, std::FILE* in, bool answerYes, ProgressBar* progress)
        : out_(out), questions_(questions), in_(in), answerYes_(answerYes), progress_(progress) {}

    int messageBox(HWND owner, const char* text, const char* caption, unsigned buttons) override;

    // A box of the front end's own, shown the same way.
    void show(const char* caption, const char* text) { messageBox(nullptr, text, caption, platform::kButtonsOk); }

    // Windows-1251 engine text in UTF-8, its paths' backslashes turned into the system's
    // separator ('/' on POSIX).
    static std::string forTerminal(const char* text);

private:
    bool readAnswer(std::FILE* out);

    std::FILE* out_;
    std::FILE* questions_;
    std::FILE* in_;
    bool answerYes_;
    ProgressBar* progress_;
};
