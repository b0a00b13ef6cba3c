// StreamFile and the file checks on Windows: handles with 64-bit offsets, the temporary
// file made with CREATE_NEW, FlushFileBuffers before the replacement, and ReplaceFileW,
// which keeps the replaced file's attributes, owner and permissions. Paths reach the wide
// API through win_path.h.
#include <windows.h>

#include "io/stream_file.h"
#include "io/win_path.h"

namespace platform {

namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// An engine path as the wide API takes it; empty (which names nothing) when it cannot be.
class Wide {
public:
    explicit Wide(const char* path) {
        if (!widePath(path, text_)) text_[0] = L'\0';
    }
    operator const wchar_t*() const { return text_; }

private:
    wchar_t text_[kWidePathCapacity];
};

// Opening with write and delete access, as the replacement needs, changes nothing; it
// fails for a read-only file and for one another program holds without sharing.
bool opensForWriting(const char* path) {
    HANDLE opened = CreateFileW(Wide(path), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    CloseHandle(opened);
    return true;
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

bool StreamFile::openRead(const char* path) {
    close();
    HANDLE opened = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(opened);
    return true;
}

bool StreamFile::createNew(const char* path) {
    close();
    HANDLE opened = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(opened);
    return true;
}

bool StreamFile::size(std::uint64_t& bytes) const {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(handleOf(handle_), &length) || length.QuadPart < 0) return false;
    bytes = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

bool StreamFile::readAt(std::uint64_t offset, unsigned char* out, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        OVERLAPPED at = {};
        const std::uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const std::size_t left = size - got;
        const DWORD asked = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(handleOf(handle_), out + got, asked, &read, &at)) return GetLastError() == ERROR_HANDLE_EOF;
        if (read == 0) break;
        got += read;
    }
    return true;
}

bool StreamFile::write(const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        const DWORD asked = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(handleOf(handle_), data + done, asked, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool StreamFile::takeOwnershipOf(const char*) { return true; }  // ReplaceFileW keeps them

bool StreamFile::flush() { return FlushFileBuffers(handleOf(handle_)) != 0; }

bool StreamFile::close() {
    if (handle_ == kClosed) return true;
    HANDLE closing = handleOf(handle_);
    handle_ = kClosed;
    return CloseHandle(closing) != 0;
}

PathKind probeForWriting(const char* path) {
    const DWORD attributes = GetFileAttributesW(Wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return isMissing(GetLastError()) ? PathKind::missing : PathKind::notWritable;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::notAFile;
    if ((attributes & FILE_ATTRIBUTE_READONLY) || !opensForWriting(path)) return PathKind::notWritable;
    return PathKind::writable;
}

bool removeLeftover(const char* path) {
    const DWORD attributes = GetFileAttributesW(Wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return isMissing(GetLastError());
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return removeFile(path);
}

bool removeFile(const char* path) { return DeleteFileW(Wide(path)) != 0 || isMissing(GetLastError()); }

bool replaceDurably(const char* source, const char* target) {
    const PathKind kind = probeForWriting(target);
    if (kind == PathKind::missing)
        return MoveFileExW(Wide(source), Wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (kind != PathKind::writable) return false;
    if (ReplaceFileW(Wide(target), Wide(source), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) return true;
    // Without a backup name this error means the old file is gone and the new one still has
    // its temporary name: finish the move rather than lose both.
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        return MoveFileExW(Wide(source), Wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    return false;
}

std::uint32_t milliseconds() { return GetTickCount(); }

}  // namespace platform
