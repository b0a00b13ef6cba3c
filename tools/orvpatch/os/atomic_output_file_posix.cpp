// Temporary file + rename, with clean-up on failure and on termination signals.
#include "os/atomic_output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/stop_signals.h"

namespace {

// The temporary file to remove if a signal ends the process; one output at a time.
char pendingTemp[4096];
// Nonzero while pendingTemp holds a complete path; of a type that a signal handler may read.
volatile std::sig_atomic_t havePendingTemp = 0;

// Calls only functions allowed in a signal handler. The default action is restored before the
// signal is raised again, so that the process ends by that signal instead of coming back here.
extern "C" void removeTempAndDie(int signalNumber) {
    if (havePendingTemp) ::unlink(pendingTemp);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void guardTemp(const std::string& path) {
    // A path that does not fit with its terminator is left unguarded: discard() still removes the
    // file, a signal does not.
    if (path.size() >= sizeof pendingTemp) return;
    std::memcpy(pendingTemp, path.c_str(), path.size() + 1);
    // The path is complete before the flag is set, and the flag is set before the handler is
    // installed.
    havePendingTemp = 1;
    stop_signals::catchStops(removeTempAndDie);
}

// Also when nothing was guarded: the signals then keep what they had (nohup's SIGHUP stays
// ignored).
void unguardTemp() {
    havePendingTemp = 0;
    stop_signals::restoreStops();
}

std::string systemError() { return std::strerror(errno); }

}  // namespace

bool removePendingOutput() {
    if (!havePendingTemp) return false;
    ::unlink(pendingTemp);
    havePendingTemp = 0;
    return true;
}

AtomicOutputFile::~AtomicOutputFile() {
    if (!committed_) discard();
}

void AtomicOutputFile::discard() {
    // May be called at any stage: after finish() only the unlink is left to do, and with no file
    // open neither applies.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    unguardTemp();
}

bool AtomicOutputFile::create(const std::string& finalPath, std::string& error) {
    discard();
    finalPath_ = finalPath;
    committed_ = false;
    size_ = 0;
    std::vector<char> name(finalPath.begin(), finalPath.end());
    const char suffix[] = ".tmp-XXXXXX";
    // sizeof counts the terminating null, which mkstemp needs at the end of its template.
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        error = "cannot create a temporary file beside it: " + systemError();
        return false;
    }
    tempPath_ = name.data();
    guardTemp(tempPath_);
    // mkstemp makes the file private; an output file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this gives 0666 & ~022 = 0644.
    if (::fchmod(fd_, 0666 & ~mask) != 0) {
        // The text is taken before discard(), whose close and unlink may change errno.
        error = "cannot set the permissions of the temporary file: " + systemError();
        discard();
        return false;
    }
    return true;
}

bool AtomicOutputFile::append(const unsigned char* data, std::size_t size, std::string& error) {
    if (!writeAt(size_, data, size, error)) return false;
    return true;
}

bool AtomicOutputFile::writeAt(std::uint64_t offset, const unsigned char* data, std::size_t size,
                               std::string& error) {
    std::size_t done = 0;
    while (done < size) {
        // pwrite may write less than asked, so the loop goes on from what was done. It leaves the
        // file position alone; size_ tells append() where the end is.
        const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write: " + (n < 0 ? systemError() : std::string("no space written"));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The furthest byte written, not a sum: after 100 bytes, 20 more at offset 10 leave 100, and
    // 20 at offset 90 make 110.
    if (offset + size > size_) size_ = offset + size;
    return true;
}

bool AtomicOutputFile::finish(std::string& error) {
    // Flushed before the rename, so that a crash cannot leave the final name on data that never
    // reached the disk.
    if (::fsync(fd_) != 0) {
        error = "cannot flush to disk: " + systemError();
        return false;
    }
    const int fd = fd_;
    // Given up before closing, so that discard() does not close the descriptor a second time, even
    // if close fails.
    fd_ = -1;
    if (::close(fd) != 0) {
        error = "cannot close: " + systemError();
        return false;
    }
    return true;
}

bool AtomicOutputFile::commit(std::string& error) {
    // The temporary file lies in the same folder, so the rename replaces an existing file in one
    // step. On failure tempPath_ stays set and the destructor removes the file.
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        error = "cannot rename the finished file into place: " + systemError();
        return false;
    }
    committed_ = true;
    tempPath_.clear();
    unguardTemp();
    return true;
}
