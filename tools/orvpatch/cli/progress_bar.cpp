// Progress bar drawing.
#include "cli/progress_bar.h"

#include <cstdio>

#include "os/terminal.h"

namespace {

// Draws a bar, a counter and a name on one stderr line, overwriting it on each call. A flag
// remembers whether a line is on screen, so erasing or ending it does nothing when none was drawn.
constexpr std::size_t kBarWidth = 24;

// Characters of UTF-8 text, counting each sequence once.
std::size_t displayLength(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The end of `text`, at most `width` characters, led by "..." when cut.
std::string tail(const std::string& text, std::size_t width) {
    if (displayLength(text) <= width) return text;
    if (width <= 3) return std::string();
    std::size_t keep = width - 3;
    std::size_t at = text.size();
    // Walks back over whole characters, stopping on a first byte so no sequence is cut:
    // "path/file.txt" in 8 columns becomes "...e.txt".
    while (at > 0 && keep > 0) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) --keep;
    }
    return "..." + text.substr(at);
}

}  // namespace

bool ProgressBar::stderrIsTerminal() { return terminal::isTerminal(stderr); }

void ProgressBar::show(const std::string& label, std::uint64_t done, std::uint64_t total, const std::string& counter,
                       const std::string& name) {
    if (!enabled_) return;
    // A total of zero shows a full bar and avoids dividing by zero; 50 of 200 fills 50 * 24 / 200
    // = 6 cells.
    const std::size_t filled = total == 0 ? kBarWidth : static_cast<std::size_t>(done * kBarWidth / total);
    std::string line = label + " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " + counter;
    const std::size_t width = terminal::columns() - 1;  // the last column would wrap on some terminals
    const std::size_t used = displayLength(line) + 1;
    line += " " + (used < width ? tail(name, width - used) : std::string());
    // Erasing to the end of the line removes what a longer previous line left behind.
    terminal::print(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    terminal::print(stderr, "\r\x1b[K");
    std::fflush(stderr);
    drawn_ = false;
}

void ProgressBar::release() {
    if (!drawn_) return;
    terminal::write(stderr, "\n");
    std::fflush(stderr);
    drawn_ = false;
}
