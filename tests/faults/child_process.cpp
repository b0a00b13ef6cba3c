// ChildProcess: fork/exec with captured output, a terminal or pipe where asked, and limits.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Reads with pread at an offset of its own. The child writes through a duplicate of the same open
// file and so shares its position; moving it here would misplace the child's next write. The text
// can be fetched repeatedly, also while the child runs.
std::string contentOf(int fd) {
    std::string text;
    char chunk[4096];
    off_t at = 0;
    ssize_t got = 0;
    while ((got = ::pread(fd, chunk, sizeof chunk, at)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// An early return leaves pid_ at -1: started() is then false, wait() returns -1 and no signal is
// sent.
ChildProcess::ChildProcess(const ChildOptions& options) {
    outFd_ = ::memfd_create("child-stdout", 0);
    errFd_ = ::memfd_create("child-stderr", 0);
    int inputPipe[2] = {-1, -1};
    // Close-on-exec matters for the write end: a copy left open in the child would keep its own
    // stdin from reaching end of file after closeInput(). dup2 clears the flag on the stdin copy,
    // which survives exec.
    if (options.inputPipe && ::pipe2(inputPipe, O_CLOEXEC) != 0) return;
    int terminalChild = -1;
    if (options.stderrOnTerminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 200;
        if (::openpty(&terminalFd_, &terminalChild, nullptr, nullptr, &size) != 0) return;
        ::fcntl(terminalFd_, F_SETFD, FD_CLOEXEC);
    }
    // Built before the fork because allocating is not async-signal-safe. The pointers borrow the
    // strings in options.argv, and execv needs the closing null.
    std::vector<char*> argv;
    for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Ignored from before the fork, so that no signal can come before the child ignores it.
    std::vector<struct sigaction> earlier(options.ignoredSignals.size());
    for (std::size_t i = 0; i < options.ignoredSignals.size(); ++i) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(options.ignoredSignals[i], &ignore, &earlier[i]);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(options.inputPipe ? inputPipe[0] : devNull, STDIN_FILENO);
        // With its only read end closed, a write to this pipe raises SIGPIPE, or fails with EPIPE
        // where that signal is ignored. If no pipe can be made, stdout goes to the capture file.
        int closedPipe[2] = {-1, -1};
        if (options.stdoutClosedPipe && ::pipe(closedPipe) == 0) {
            ::close(closedPipe[0]);
            ::dup2(closedPipe[1], STDOUT_FILENO);
        } else {
            ::dup2(outFd_, STDOUT_FILENO);
        }
        ::dup2(options.stderrOnTerminal ? terminalChild : errFd_, STDERR_FILENO);
        // The stop requests as a player's shell leaves them, whatever this test was started
        // from (a shell's background job ignores SIGINT); the ones asked for stay ignored.
        for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            bool ignored = false;
            for (const int asked : options.ignoredSignals) ignored = ignored || asked == stop;
            if (!ignored) ::signal(stop, SIG_DFL);
        }
        if (options.fileSizeLimit >= 0) {
            // Writing past the limit then fails with EFBIG instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Only the parent gets here. An ignored signal stays ignored across exec, so restoring the
    // parent's handling does not affect the child.
    for (std::size_t i = 0; i < options.ignoredSignals.size(); ++i)
        ::sigaction(options.ignoredSignals[i], &earlier[i], nullptr);
    // While the parent held this side open, readTerminal() would keep timing out after the child's
    // end instead of failing.
    if (terminalChild >= 0) ::close(terminalChild);
    if (options.inputPipe) {
        ::close(inputPipe[0]);
        inputFd_ = inputPipe[1];
    }
}

ChildProcess::~ChildProcess() {
    // Killed first, because a child waiting on its input pipe, still open here, would make wait()
    // block for good.
    if (pid_ > 0 && status_ == -1) {
        kill();
        wait();
    }
    closeFd(outFd_);
    closeFd(errFd_);
    closeFd(inputFd_);
    closeFd(terminalFd_);
}

bool ChildProcess::readTerminal(int timeoutMs) {
    if (terminalFd_ < 0) return false;
    pollfd watched{terminalFd_, POLLIN, 0};
    // A timeout or an interrupted poll counts as still open, so true does not mean that text
    // arrived.
    if (::poll(&watched, 1, timeoutMs) <= 0) return true;
    char chunk[4096];
    const ssize_t got = ::read(terminalFd_, chunk, sizeof chunk);
    if (got <= 0) return false;  // EIO once the child's side is closed
    terminal_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

void ChildProcess::writeInput(const std::string& text) {
    if (inputFd_ >= 0 && ::write(inputFd_, text.data(), text.size()) < 0)
        std::perror("writing to the child's input");
}

void ChildProcess::closeInput() { closeFd(inputFd_); }

void ChildProcess::kill() {
    // Once the child is reaped and status_ set, its process id may belong to another process.
    if (pid_ > 0 && status_ == -1) ::kill(pid_, SIGKILL);
}

void ChildProcess::signal(int signalNumber) {
    if (pid_ > 0 && status_ == -1) ::kill(pid_, signalNumber);
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    if (status_ == -1) {
        // Drain the terminal, so that a child writing to it never blocks.
        while (terminalFd_ >= 0 && readTerminal(10)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                break;
            }
        }
        // Still unset here if there is no terminal, or it closed before the exit was seen. An
        // interrupted waitpid is retried; another error leaves -1.
        while (status_ == -1) {
            int status = 0;
            if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
            else if (errno != EINTR) break;
        }
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    // SIGKILL, number 9, gives 137; a failed exec gives 127 above.
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return -1;
}

std::string ChildProcess::out() const { return contentOf(outFd_); }
std::string ChildProcess::err() const { return contentOf(errFd_); }

int runToEnd(const ChildOptions& options, std::string* out, std::string* err) {
    ChildProcess child(options);
    const int code = child.wait();
    if (out) *out = child.out();
    if (err) *err = child.err();
    return code;
}
