// StreamFile and the file checks on POSIX: descriptors with pread/write/fsync (a large file's
// stretches flushed while it is written, write_back.h), the temporary file made with
// O_EXCL|O_NOFOLLOW, metadata kept by fchown/fchmod, and the folder synced after the rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "io/posix_path.h"
#include "io/stream_file.h"
#include "io/write_back.h"

namespace platform {

namespace {

int fd(std::intptr_t handle) { return static_cast<int>(handle); }

// The disk, or the user's quota on it, is full.
bool isFull(int error) { return error == ENOSPC || error == EDQUOT; }

// A regular file that opens for writing; opening changes nothing.
bool opensForWriting(const std::string& path) {
    const int opened = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return false;
    ::close(opened);
    return true;
}

}  // namespace

bool StreamFile::openRead(const char* path) {
    close();
    const int opened = ::open(posixPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) return false;
    handle_ = opened;
    return true;
}

PathKind StreamFile::openChecked(const char* path) {
    const PathKind kind = probeForWriting(path);
    // A folder opens for reading here too; its size then fails, as before.
    if (kind != PathKind::link) openRead(path);
    return kind;
}

bool StreamFile::createNew(const char* path) {
    close();
    const int opened = ::open(posixPath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    outOfRoom_ = opened < 0 && isFull(errno);
    if (opened < 0) return false;
    handle_ = opened;
    return true;
}

bool StreamFile::size(std::uint64_t& bytes) const {
    struct stat status;
    if (::fstat(fd(handle_), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool StreamFile::readAt(std::uint64_t offset, unsigned char* out, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd(handle_), out + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool StreamFile::readBack(std::uint64_t offset, unsigned char* out, std::size_t size) {
    // pread leaves the position where writes go.
    std::size_t got = 0;
    return readAt(offset, out, size, got) && got == size;
}

bool StreamFile::write(const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd(handle_), data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            outOfRoom_ = n < 0 && isFull(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // A file past its first stretch has its flushes started on the way; without the memory
    // for that, the flush before the rename does it all.
    const off_t end = ::lseek(fd(handle_), 0, SEEK_CUR);
    if (end < 0 || static_cast<std::uint64_t>(end) < WriteBack::kStretch) return true;
    if (!writeBack_) writeBack_ = new (std::nothrow) WriteBack(fd(handle_));
    if (writeBack_) writeBack_->grew(static_cast<std::uint64_t>(end));
    return true;
}

// By name even when the old file is open: lstat tells a link standing there now.
bool StreamFile::takeOwnershipOf(const char* path, const StreamFile*) {
    struct stat existing;
    if (::lstat(posixPath(path).c_str(), &existing) != 0) return errno == ENOENT;  // a new file keeps ours
    if (!S_ISREG(existing.st_mode)) return false;
    struct stat mine;
    if (::fstat(fd(handle_), &mine) != 0) return false;
    // Owner first: changing it may clear the set-id bits that the mode then restores.
    if ((mine.st_uid != existing.st_uid || mine.st_gid != existing.st_gid) &&
        ::fchown(fd(handle_), existing.st_uid, existing.st_gid) != 0)
        return false;
    return ::fchmod(fd(handle_), existing.st_mode & 07777) == 0;
}

bool StreamFile::flush() {
    // A flush on the way that failed is this one's failure, whatever fsync says now.
    int aheadError = 0;
    if (writeBack_) {
        if (!writeBack_->finish()) aheadError = writeBack_->error() != 0 ? writeBack_->error() : EIO;
        delete writeBack_;
        writeBack_ = nullptr;
    }
    const bool synced = ::fsync(fd(handle_)) == 0;
    const int error = aheadError != 0 ? aheadError : synced ? 0 : errno;
    outOfRoom_ = isFull(error);
    return error == 0;
}

// Closed first: a descriptor's close may report a write's failure, which keeps the old file.
bool StreamFile::closeOnto(const char* ownPath, const char* target) {
    const bool done = close() && replaceInOrder(ownPath, target);
    outOfRoom_ = !done && isFull(errno);
    return done;
}

bool StreamFile::close() {
    // No flush may be under way on a descriptor being closed.
    delete writeBack_;
    writeBack_ = nullptr;
    if (handle_ == kClosed) return true;
    const int closing = fd(handle_);
    handle_ = kClosed;
    return ::close(closing) == 0;
}

PathKind probeForWriting(const char* path) {
    const std::string converted = posixPath(path);
    struct stat status;
    if (::lstat(converted.c_str(), &status) != 0) return errno == ENOENT ? PathKind::missing : PathKind::notWritable;
    if (S_ISLNK(status.st_mode)) return PathKind::link;
    if (!S_ISREG(status.st_mode)) return PathKind::notAFile;
    // rename() would replace a read-only file; Windows refuses, and so do we.
    if (::access(converted.c_str(), W_OK) != 0 || !opensForWriting(converted)) return PathKind::notWritable;
    return PathKind::writable;
}

bool removeLeftover(const char* path) {
    const PathKind kind = probeForWriting(path);
    if (kind != PathKind::writable) return kind == PathKind::missing;
    return removeFile(path);
}

bool removeFile(const char* path) { return ::unlink(posixPath(path).c_str()) == 0 || errno == ENOENT; }

bool replaceInOrder(const char* source, const char* target) {
    const PathKind kind = probeForWriting(target);
    if (kind != PathKind::missing && kind != PathKind::writable) {
        errno = EACCES;
        return false;
    }
    return std::rename(posixPath(source).c_str(), posixPath(target).c_str()) == 0;
}

void syncFolderOf(const char* path) {
    const std::string to = posixPath(path);
    const std::size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        // The files are replaced whatever the sync says; a file system that cannot sync
        // folders (EINVAL) keeps names in order on its own.
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

std::uint32_t milliseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace platform
