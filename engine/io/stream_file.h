// Streamed access to one game file for the passes: 64-bit sizes and offsets, reads at any
// offset, an exclusively created temporary file that is flushed to the disk before it
// replaces its game file, and the checks made before anything is written.
// Windows: stream_file_win32.cpp; elsewhere stream_file_posix.cpp. Paths are Windows paths
// in Windows-1251, as everywhere in the engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// What stands at a game file's path, for the checks before anything is written.
enum class PathKind {
    missing,     // nothing
    writable,    // a file that opened for writing (nothing was changed)
    notWritable, // a file that is read-only, locked or held by another program
    notAFile,    // a folder or anything else that is not a file
    link,        // a symbolic link, which the patch never replaces
};

class WriteBack;

class StreamFile {
public:
    StreamFile() = default;
    ~StreamFile() { close(); }
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    // An existing file, for reading.
    bool openRead(const char* path);
    // What stands at `path`, as probeForWriting tells, and whatever there opened for reading
    // left open (never a link): on Windows one open, for reading and with the replacement's
    // rights, where probeForWriting and openRead take three opens and closes.
    PathKind openChecked(const char* path);
    // A new file for writing (and reading back), created only if nothing of that name exists
    // (no link or stale file can redirect it).
    bool createNew(const char* path);
    bool isOpen() const { return handle_ != kClosed; }
    bool size(std::uint64_t& bytes) const;
    // Up to `size` bytes at `offset`; `got` is short only at the end of the file.
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size, std::size_t& got);
    // Exactly `size` bytes at `offset` of what this new file was written, without moving where
    // it writes; false when they cannot all be read.
    bool readBack(std::uint64_t offset, unsigned char* out, std::size_t size);
    // All `size` bytes at the end of what was written, or false.
    bool write(const unsigned char* data, std::size_t size);
    // Gives this new file the owner and permissions of the existing file at `path` before it
    // replaces it (on Windows its hidden and system attributes and its own access entries;
    // the owner is whoever runs the patch). `old`, when open, is that file as it was read:
    // Windows takes its access list from the handle instead of opening the file again by name.
    bool takeOwnershipOf(const char* path, const StreamFile* old = nullptr);
    // Written data to the disk (on POSIX a large file's earlier stretches went there while it
    // was written: see write_back.h).
    bool flush();
    // This finished, flushed file, created at `ownPath`, closed and renamed onto `target` as
    // replaceInOrder does; on Windows renamed through its own handle, then closed, so that it
    // is not opened again by name. Closed in any case.
    bool closeOnto(const char* ownPath, const char* target);
    // Takes over `other`'s open file (closing its own first); `other` is left closed.
    void takeFrom(StreamFile& other) {
        close();
        handle_ = other.handle_;
        writeBack_ = other.writeBack_;
        outOfRoom_ = other.outOfRoom_;
        other.handle_ = kClosed;
        other.writeBack_ = nullptr;
    }
    // False when closing reported an error; closing a closed file is true.
    bool close();
    // The last creation, write, flush or rename through this file failed because the disk, or
    // the user's quota on it, is full (a run stops there rather than fail file after file).
    bool outOfRoom() const { return outOfRoom_; }

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
    WriteBack* writeBack_ = nullptr;  // POSIX: the flushes under way of a large file written; owned
    bool outOfRoom_ = false;
};

PathKind probeForWriting(const char* path);

// Removes what an interrupted run left at a temporary file's path; true when nothing is
// there afterwards. Only a writable regular file is removed: anything else is left alone.
bool removeLeftover(const char* path);

// Removes the engine's own temporary file; true when it is gone afterwards (also when it
// never existed).
bool removeFile(const char* path);

// Replaces `target` with the finished, flushed and closed file `source` in one rename, so
// that `target` names its old or its new content whenever the run stops. Fails, leaving both
// as they were, when `target` exists but is not a writable file.
bool replaceInOrder(const char* source, const char* target);

// The folder holding `path` to the disk with the names renamed into it (on Windows each
// rename went through already).
void syncFolderOf(const char* path);

// replaceInOrder with its folder synced: the new name survives a power loss too.
inline bool replaceDurably(const char* source, const char* target) {
    if (!replaceInOrder(source, target)) return false;
    syncFolderOf(target);
    return true;
}

// A millisecond clock for the step budget.
std::uint32_t milliseconds();

}  // namespace platform
