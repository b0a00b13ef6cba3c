// One run of a program under test: started with fork/exec, its output captured in memory
// files, optionally its stderr on a pseudo-terminal (so that it draws its progress bar), its
// stdin on a pipe, and a file-size limit. Stopped by its process id, also when a test fails.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildOptions {
    std::vector<std::string> argv;  // argv[0] is the program's path
    bool inputPipe = false;  // else stdin is /dev/null
    bool stderrOnTerminal = false;
    long long fileSizeLimit = -1;  // bytes, as `ulimit -f` sets it; -1 for none
    bool stdoutClosedPipe = false;  // stdout a pipe nobody reads, as `| head` leaves it
    std::vector<int> ignoredSignals;  // ignored from the start, as nohup leaves SIGHUP
};

class ChildProcess {
public:
    explicit ChildProcess(const ChildOptions& options);
    ~ChildProcess();  // kills and reaps the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Reads what the child has drawn on its terminal, waiting up to `timeoutMs` for more;
    // false once the terminal is closed (the child has ended).
    bool readTerminal(int timeoutMs);
    const std::string& terminalText() const { return terminal_; }

    void writeInput(const std::string& text);
    void closeInput();

    void kill();
    void signal(int signalNumber);
    // Waits for the end: the exit code, or 128 + the signal that ended it.
    int wait();

    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int inputFd_ = -1;
    int terminalFd_ = -1;
    int status_ = -1;
    std::string terminal_;
};

// Runs to the end and returns the exit code; `out` and `err` receive the output.
int runToEnd(const ChildOptions& options, std::string* out = nullptr, std::string* err = nullptr);
