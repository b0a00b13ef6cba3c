// Terminal message boxes.
#include "cli/terminal_host.h"

#include <string>

#include "format/win1251.h"
#include "cli/progress_bar.h"
#include "os/terminal.h"

namespace {

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string TerminalHost::forTerminal(const char* text) {
    // The package's names have '\\' between folders, the game folder the system's own; the engine joins them.
    std::string utf8 = win1251::toUtf8(text);
    for (char& c : utf8)
        if (c == '\\') c = terminal::pathSeparator();
    return utf8;
}

int TerminalHost::messageBox(HWND, const char* text, const char* caption, unsigned buttons) {
    // The line stays above the box: before a box of the run it names the file the box is about.
    if (progress_) progress_->release();
    const bool question = buttons == platform::kButtonsYesNo;
    std::FILE* out = question ? questions_ : out_;
    terminal::print(out, "[%s] %s\n", win1251::toUtf8(caption).c_str(), forTerminal(text).c_str());
    if (!question) {
        std::fflush(out);
        return platform::kAnswerOk;
    }
    const bool yes = readAnswer(out);
    return yes ? platform::kAnswerYes : platform::kAnswerNo;
}

bool TerminalHost::readAnswer(std::FILE* out) {
    terminal::write(out, "yes/no (y/n)? ");
    if (answerYes_) {
        terminal::write(out, "y (--yes)\n");
        std::fflush(out);
        return true;
    }
    std::fflush(out);
    std::string line;
    if (!terminal::readLine(in_, line)) {
        terminal::write(out, "\n(end of input: no)\n");
        std::fflush(out);
        return false;
    }
    const std::string answer = trimmed(line);
    if (!terminal::isTerminal(in_)) terminal::print(out, "%s\n", answer.c_str());  // keep the transcript readable
    std::fflush(out);
    const std::string folded = win1251::caseFoldKey(answer);
    return folded == "y" || folded == "yes" || folded == "\xD0\xB4" || folded == "\xD0\xB4\xD0\xB0";  // д, да
}
