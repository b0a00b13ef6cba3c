// Read-only file mapping.
#include "os/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "os/atomic_output_file.h"
#include "os/exit_codes.h"
#include "os/input_file.h"
#include "os/mapping_watch.h"

namespace {

// Runs inside the signal handler, so it uses nothing but write(2) and its own length count. A
// short write goes on from where it stopped; an error ends it silently.
void say(const char* text) {
    std::size_t length = 0;
    while (text[length]) ++length;
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The faulting address decides: inside a watched mapping, the file is named and the process ends
// through _exit, which runs no destructors, so the temporary output has to be removed here first.
// For another address the handler returns with the default action restored, and the repeated
// access then ends the process.
extern "C" void onBusError(int, siginfo_t* info, void*) {
    if (const char* path = mapping_watch::pathAt(info->si_addr)) {
        const bool removed = removePendingOutput();
        say("orvpatch: ");
        say(path);
        say(": the file shrank while it was being read; stopped");
        say(removed ? ", and the unfinished output was removed\n" : "\n");
        ::_exit(kExitRefused);
    }
    // Not one of ours: the default action, once the unfinished output is gone.
    removePendingOutput();
    ::signal(SIGBUS, SIG_DFL);
}

void watch(const unsigned char* begin, std::size_t size, const std::string& path) {
    // Once, whichever of the compact build's worker threads maps first.
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, nullptr) == 0;
    }();
    (void)installed;
    mapping_watch::add(begin, size, path);
}

}  // namespace

MappedFile::~MappedFile() { close(); }

void MappedFile::close() {
    // Unregistered while still mapped: after munmap another thread's file could be given the same
    // address, and this call would hit its entry.
    if (mapped_) mapping_watch::remove(data_);
    if (mapped_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

void MappedFile::release(std::size_t offset, std::size_t length) {
    if (!mapped_ || offset >= size_) return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The start rounds up and the end down, so bytes outside the range keep their pages. With
    // 4096-byte pages, offset 5000 and length 10000 in a larger file give 8192 to 12288, one page.
    const std::size_t first = (offset + page - 1) / page * page;
    const std::size_t end = (offset + std::min(length, size_ - offset)) / page * page;
    // A read-only private mapping has no changes to lose: the pages come back from the file.
    if (end > first) ::madvise(data_ + first, end - first, MADV_DONTNEED);
}

bool MappedFile::open(const std::string& path, std::string& error, bool privateCopy) {
    close();
    InputFile file;
    if (!file.open(path, error)) return false;
    size_ = static_cast<std::size_t>(file.size());
    // mmap refuses a length of zero, so an empty file opens successfully with null data and
    // nothing to unmap.
    if (size_ > 0) {
        // The mapping outlives the descriptor, which `file` closes on return.
        void* address = ::mmap(nullptr, size_, privateCopy ? PROT_READ | PROT_WRITE : PROT_READ, MAP_PRIVATE,
                               static_cast<int>(file.nativeHandle()), 0);
        if (address == MAP_FAILED) {
            error = std::string("cannot be mapped: ") + std::strerror(errno);
            size_ = 0;
            return false;
        }
        ::madvise(address, size_, MADV_SEQUENTIAL);
        data_ = static_cast<unsigned char*>(address);
        mapped_ = true;
        watch(data_, size_, path);
    }
    return true;
}
