// Terminal message boxes.
#include "terminal_host.h"

#include <unistd.h>

#include <string>

#include "win1251.h"
#include "progress_bar.h"

namespace {

// Blank or empty text gives an empty string, which readAnswer takes as no; " yes\r" has its first
// kept character at 1 and its last at 3, so 3 characters remain.
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

int TerminalHost::messageBox(HWND, const char* text, const char* caption, unsigned buttons) {
    if (progress_) progress_->clear();
    std::fprintf(out_, "[%s] %s\n", win1251::toUtf8(caption).c_str(), win1251::toUtf8(text).c_str());
    if (buttons != platform::kButtonsYesNo) {
        std::fflush(out_);
        return platform::kAnswerOk;
    }
    const bool yes = readAnswer();
    return yes ? platform::kAnswerYes : platform::kAnswerNo;
}

bool TerminalHost::readAnswer() {
    std::fputs("yes/no (y/n)? ", out_);
    if (answerYes_) {
        std::fputs("y (--yes)\n", out_);
        std::fflush(out_);
        return true;
    }
    // The prompt has no newline, so without this flush it could stay buffered while fgetc waits.
    std::fflush(out_);
    std::string line;
    int c = 0;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // Only an end of input with nothing read stops here; a last line "y" without a newline still
    // counts as an answer.
    if (c == EOF && line.empty()) {
        std::fputs("\n(end of input: no)\n", out_);
        std::fflush(out_);
        return false;
    }
    const std::string answer = trimmed(line);
    if (::isatty(::fileno(in_)) != 1) std::fprintf(out_, "%s\n", answer.c_str());  // keep the transcript readable
    std::fflush(out_);
    // The comparison is by exact bytes, so "Y" or "Yes" means no, as does an empty line.
    return answer == "y" || answer == "yes" || answer == "\xD0\xB4";  // "д" in UTF-8
}
