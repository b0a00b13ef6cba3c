// A one-line progress bar on stderr, redrawn in place; off unless stderr is a terminal or
// the user asked for it.
#pragma once

#include <cstdint>
#include <string>

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // True when stderr is a terminal.
    static bool stderrIsTerminal();

    // "label [#####.....] counter name", `done` of `total` filled, cut to the terminal's width.
    void show(const std::string& label, std::uint64_t done, std::uint64_t total, const std::string& counter,
              const std::string& name);
    // Erases the line, so that other output starts on a clean line.
    void clear();
    // Ends the line where it stands: it stays in view, and other output starts below it.
    void release();

private:
    bool enabled_;
    bool drawn_ = false;
};
