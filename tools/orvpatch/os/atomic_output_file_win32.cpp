// Temporary file + MoveFileExW on full "\\?\" paths, with clean-up on failure and on the
// console's Ctrl+C, Ctrl+Break and close events.
#include "os/atomic_output_file.h"

#include <fcntl.h>
#include <io.h>

#include <cwchar>

#include "os/wide_path_win32.h"

namespace {

// The temporary file to remove if the console's events end the process; one at a time.
wchar_t pendingTemp[32768];
// Nonzero while pendingTemp holds a complete path; the event handler looks at it from another
// thread.
volatile LONG havePendingTemp = 0;

// Windows calls this on a thread of its own, so the output may still be open and being written at
// that moment.
BOOL WINAPI removeTempOnEvent(DWORD) {
    removePendingOutput();
    return FALSE;  // the default handler then ends the process
}

void guardTemp(const std::wstring& path) {
    // A path that does not fit with its terminator is not removed on console events, only by
    // discard().
    if (path.size() >= sizeof pendingTemp / sizeof pendingTemp[0]) return;
    std::wmemcpy(pendingTemp, path.c_str(), path.size() + 1);
    havePendingTemp = 1;
    static bool installed = false;
    // Installed once and kept, as unguardTemp() only clears the flag and the handler then finds
    // nothing to remove. A failed installation is tried again with the next output.
    if (!installed) installed = SetConsoleCtrlHandler(removeTempOnEvent, TRUE) != 0;
}

void unguardTemp() { havePendingTemp = 0; }

// The descriptor keeps ownership of the handle, so the result must not be closed with CloseHandle.
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

std::string systemError() { return wide::errorText(GetLastError()); }

}  // namespace

bool removePendingOutput() {
    if (!havePendingTemp) return false;
    // Opened with delete sharing: the name goes now, the file once its handle is closed.
    DeleteFileW(pendingTemp);
    havePendingTemp = 0;
    return true;
}

AtomicOutputFile::~AtomicOutputFile() {
    if (!committed_) discard();
}

void AtomicOutputFile::discard() {
    // Closed before the deletion, so that the file itself goes away with its name.
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) DeleteFileW(wide::longPath(tempPath_).c_str());
    tempPath_.clear();
    unguardTemp();
}

bool AtomicOutputFile::create(const std::string& finalPath, std::string& error) {
    discard();
    finalPath_ = finalPath;
    committed_ = false;
    size_ = 0;
    // A new name each time, created only if nothing has it yet.
    LARGE_INTEGER seed;
    QueryPerformanceCounter(&seed);
    // The process number is mixed in so that two processes reading the same counter value still
    // start from different values.
    unsigned long long mix = static_cast<unsigned long long>(seed.QuadPart) ^ (GetCurrentProcessId() * 0x9E3779B97F4A7C15ull);
    for (int attempt = 0; attempt < 100; ++attempt) {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string name = finalPath + ".tmp-";
        for (int i = 0; i < 6; ++i) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            // The upper bits are used because the low bits of such a generator repeat after few
            // steps. The remainder, 0 to 35, picks one of the 26 letters and 10 digits.
            name.push_back(letters[(mix >> 33) % 36]);
        }
        const std::wstring wideName = wide::longPath(name);
        if (wideName.empty()) {
            error = "cannot create a temporary file beside it: the path is not valid";
            return false;
        }
        // CREATE_NEW fails rather than open a file that already has the name. Others may read or
        // delete the file while it is open, but not open it for writing.
        HANDLE file = CreateFileW(wideName.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // Only a taken name is worth another try; other errors, such as a missing folder,
            // would come back for each name.
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            error = "cannot create a temporary file beside it: " + wide::errorText(code);
            return false;
        }
        fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDWR | _O_BINARY);
        if (fd_ < 0) {
            // No descriptor took over the handle and tempPath_ is not set yet, so discard() would
            // clean up neither; both are done here.
            CloseHandle(file);
            DeleteFileW(wideName.c_str());
            error = "cannot create a temporary file beside it: out of file descriptors";
            return false;
        }
        tempPath_ = name;
        // The guard gets the converted long path, so that the event handler can delete it without
        // any conversion.
        guardTemp(wideName);
        return true;
    }
    error = "cannot create a temporary file beside it: every name tried exists";
    return false;
}

bool AtomicOutputFile::append(const unsigned char* data, std::size_t size, std::string& error) {
    return writeAt(size_, data, size, error);
}

bool AtomicOutputFile::writeAt(std::uint64_t offset, const unsigned char* data, std::size_t size,
                               std::string& error) {
    std::size_t done = 0;
    while (done < size) {
        // Each write carries its own position, split into two 32-bit halves: 5 GiB (0x140000000)
        // becomes OffsetHigh 1 and Offset 0x40000000. So writes do not depend on where the
        // previous one ended.
        OVERLAPPED at = {};
        const std::uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const std::size_t left = size - done;
        // WriteFile takes a 32-bit count, so large blocks go in steps of at most 1 GiB: 2.5 GiB
        // takes writes of 1, 1 and 0.5 GiB.
        const DWORD asked = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        const bool wrote = WriteFile(handleOf(fd_), data + done, asked, &written, &at) != 0;
        if (!wrote || written == 0) {
            error = "cannot write: " + (wrote ? std::string("no space written") : systemError());
            return false;
        }
        done += written;
    }
    // Writing inside the existing part leaves the size as it is; only going past the end raises
    // it, and append() continues from there.
    if (offset + size > size_) size_ = offset + size;
    return true;
}

bool AtomicOutputFile::finish(std::string& error) {
    // The data is flushed while the handle is still open, and before commit() gives it the final
    // name.
    if (!FlushFileBuffers(handleOf(fd_))) {
        error = "cannot flush to disk: " + systemError();
        return false;
    }
    const int fd = fd_;
    // Cleared first, so that a failed _close is not followed by a second one in discard().
    fd_ = -1;
    if (_close(fd) != 0) {
        error = "cannot close: " + systemError();
        return false;
    }
    return true;
}

bool AtomicOutputFile::commit(std::string& error) {
    // An existing file is replaced, and the call returns only once the move is on disk. On failure
    // tempPath_ and the guard stay, so the temporary file is still removed later.
    if (!MoveFileExW(wide::longPath(tempPath_).c_str(), wide::longPath(finalPath_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = "cannot rename the finished file into place: " + systemError();
        return false;
    }
    // From here the destructor leaves the file alone; clearing the path and the guard keeps a
    // later discard() or console event from deleting anything.
    committed_ = true;
    tempPath_.clear();
    unguardTemp();
    return true;
}
