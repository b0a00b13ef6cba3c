// StreamFile and the file checks on Windows: handles with 64-bit offsets, the temporary
// file made with CREATE_NEW, the replaced file's attributes and permissions carried onto it,
// FlushFileBuffers, and one MoveFileExW over the game file's name. Paths reach the wide API
// through win_path.h.
#include <windows.h>

#include <aclapi.h>

#include <cstring>
#include <cwchar>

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
bool opensForWriting(const wchar_t* path) {
    HANDLE opened = CreateFileW(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    CloseHandle(opened);
    return true;
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The disk, or the user's quota on it, is full (Wine gives ERROR_DISK_FULL for ENOSPC).
// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;
bool isFull(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == kDiskQuotaExceeded;
}

// What a path's attributes alone say: nothing there, a link, a folder, a read-only file (or
// attributes that cannot be read), or `writable` for a file that has yet to open for writing.
PathKind kindByAttributes(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return isMissing(GetLastError()) ? PathKind::missing : PathKind::notWritable;
    // A symbolic link or junction, to a file or a folder: replacing it would write elsewhere.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::notAFile;
    return attributes & FILE_ATTRIBUTE_READONLY ? PathKind::notWritable : PathKind::writable;
}

// What a replaced file's attributes give its new version: a read-only file is refused before,
// and the new content is changed since the last backup.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A file's access list, read by name or by handle.
class AccessList {
public:
    explicit AccessList(const wchar_t* path)
        : read_(GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl_,
                                      nullptr, &descriptor_)) {}
    // One query with room for a usual list, a second only for a longer one: GetSecurityInfo
    // always asks twice (the size, then the list), and under Wine each is a server call.
    explicit AccessList(HANDLE file) : read_(ERROR_SUCCESS) {
        DWORD size = kUsualSize;
        for (int attempt = 0; attempt < 2; ++attempt) {
            descriptor_ = LocalAlloc(LMEM_FIXED, size);
            if (!descriptor_) {
                read_ = ERROR_NOT_ENOUGH_MEMORY;
                return;
            }
            DWORD needed = 0;
            if (GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor_, size, &needed)) {
                BOOL present = FALSE;
                BOOL defaulted = FALSE;
                if (!GetSecurityDescriptorDacl(descriptor_, &present, &dacl_, &defaulted)) read_ = GetLastError();
                if (!present) dacl_ = nullptr;
                return;
            }
            read_ = GetLastError();
            LocalFree(descriptor_);
            descriptor_ = nullptr;
            if (read_ != ERROR_INSUFFICIENT_BUFFER || needed <= size) return;
            size = needed;
        }
    }
    ~AccessList() { LocalFree(descriptor_); }
    AccessList(const AccessList&) = delete;
    AccessList& operator=(const AccessList&) = delete;

    DWORD result() const { return read_; }
    PACL dacl() const { return dacl_; }
    bool isProtected() const {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        return GetSecurityDescriptorControl(descriptor_, &control, &revision) && (control & SE_DACL_PROTECTED);
    }
    bool sameAs(const AccessList& other) const {
        if (!dacl_ || !other.dacl_) return dacl_ == other.dacl_;
        if (isProtected() != other.isProtected() || dacl_->AceCount != other.dacl_->AceCount) return false;
        for (DWORD i = 0; i < dacl_->AceCount; ++i) {
            ACE_HEADER* mine = nullptr;
            ACE_HEADER* theirs = nullptr;
            if (!GetAce(dacl_, i, reinterpret_cast<void**>(&mine)) ||
                !GetAce(other.dacl_, i, reinterpret_cast<void**>(&theirs)) || mine->AceSize != theirs->AceSize ||
                std::memcmp(mine, theirs, mine->AceSize) != 0)
                return false;
        }
        return true;
    }

private:
    static constexpr DWORD kUsualSize = 1024;
    PACL dacl_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    DWORD read_;
};

// The replaced file's access list `old` onto the new file where the two differ (its own
// entries beside what the folder passes on to both). A file system without permissions (FAT) has
// none to carry; nor does a list left empty (null), which lets everyone in.
bool carryPermissions(HANDLE onto, const AccessList& old) {
    if (old.result() == ERROR_NOT_SUPPORTED || old.result() == ERROR_INVALID_FUNCTION) return true;
    if (old.result() != ERROR_SUCCESS) return false;
    const AccessList current(onto);
    if (!old.dacl() || (current.result() == ERROR_SUCCESS && old.sameAs(current))) return true;
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | (old.isProtected() ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                                      : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetSecurityInfo(onto, SE_FILE_OBJECT, what, nullptr, nullptr, old.dacl(), nullptr) == ERROR_SUCCESS;
}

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

PathKind StreamFile::openChecked(const char* path) {
    close();
    const Wide wide(path);
    const PathKind kind = kindByAttributes(wide);
    if (kind == PathKind::missing || kind == PathKind::link || kind == PathKind::notAFile) return kind;
    if (kind == PathKind::writable) {
        // The rights the replacement needs, and reading: opening changes nothing.
        HANDLE opened = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(opened);
            return PathKind::writable;
        }
    }
    // Read-only, locked or held by another program: still read, to see whether it is new.
    openRead(path);
    return PathKind::notWritable;
}

bool StreamFile::createNew(const char* path) {
    close();
    // Its creator may always change its permissions: the replaced file's are carried onto it;
    // DELETE lets the finished file be renamed through this handle; a delta's self-copies
    // read back what it wrote.
    HANDLE opened = CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    outOfRoom_ = opened == INVALID_HANDLE_VALUE && isFull(GetLastError());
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
    // The position set, then a plain read: a read given an OVERLAPPED costs Wine a server call
    // to post its completion, once for every read. A StreamFile is used by one thread.
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handleOf(handle_), position, nullptr, FILE_BEGIN)) return false;
    while (got < size) {
        const std::size_t left = size - got;
        const DWORD asked = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(handleOf(handle_), out + got, asked, &read, nullptr)) return GetLastError() == ERROR_HANDLE_EOF;
        if (read == 0) break;
        got += read;
    }
    return true;
}

bool StreamFile::readBack(std::uint64_t offset, unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    const bool read = readAt(offset, out, size, got);
    // Written in order: the next write goes at the end again.
    LARGE_INTEGER none;
    none.QuadPart = 0;
    const bool back = SetFilePointerEx(handleOf(handle_), none, nullptr, FILE_END) != 0;
    return read && back && got == size;
}

bool StreamFile::write(const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        const DWORD asked = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(handleOf(handle_), data + done, asked, &written, nullptr)) {
            outOfRoom_ = isFull(GetLastError());
            return false;
        }
        if (written == 0) return false;
        done += written;
    }
    return true;
}

bool StreamFile::takeOwnershipOf(const char* path, const StreamFile* old) {
    const Wide target(path);
    const DWORD attributes = GetFileAttributesW(target);
    if (attributes == INVALID_FILE_ATTRIBUTES) return isMissing(GetLastError());  // a new file keeps its own
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = (attributes & kCarriedAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    return SetFileInformationByHandle(handleOf(handle_), FileBasicInfo, &basic, sizeof basic) &&
           (old && old->isOpen() ? carryPermissions(handleOf(handle_), AccessList(handleOf(old->handle_)))
                                 : carryPermissions(handleOf(handle_), AccessList(target)));
}

bool StreamFile::flush() {
    const bool flushed = FlushFileBuffers(handleOf(handle_)) != 0;
    outOfRoom_ = !flushed && isFull(GetLastError());
    return flushed;
}

bool StreamFile::close() {
    if (handle_ == kClosed) return true;
    HANDLE closing = handleOf(handle_);
    handle_ = kClosed;
    return CloseHandle(closing) != 0;
}

PathKind probeForWriting(const char* path) {
    const Wide wide(path);
    const PathKind kind = kindByAttributes(wide);
    return kind == PathKind::writable && !opensForWriting(wide) ? PathKind::notWritable : kind;
}

bool removeLeftover(const char* path) {
    const PathKind kind = kindByAttributes(Wide(path));
    return kind == PathKind::missing || (kind == PathKind::writable && removeFile(path));
}

bool removeFile(const char* path) { return DeleteFileW(Wide(path)) != 0 || isMissing(GetLastError()); }

namespace {

// No test open for writing before a rename: the rename itself fails for a file that another
// program holds, and each open costs a round to the file system per file (under Wine a server
// call). What it would not refuse on its own is looked at: a link, a folder, a read-only file.
bool takesReplacement(const wchar_t* target) {
    const PathKind kind = kindByAttributes(target);
    return kind == PathKind::missing || kind == PathKind::writable;
}

}  // namespace

bool replaceInOrder(const char* source, const char* target) {
    const Wide to(target);
    if (!takesReplacement(to)) return false;
    // One rename over the name, which therefore never stands empty, whenever the run stops
    // (ReplaceFileW moves the old file aside first). The attributes and permissions were
    // carried onto the new file by takeOwnershipOf.
    return MoveFileExW(Wide(source), to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool StreamFile::closeOnto(const char*, const char* target) {
    const Wide to(target);
    if (!takesReplacement(to)) {
        close();
        return false;
    }
    // The same one rename as replaceInOrder's, through the handle the file was written by:
    // MoveFileExW would open it again by name. Within one volume a rename is no copy, so
    // MOVEFILE_WRITE_THROUGH adds nothing to it.
    const std::size_t length = std::wcslen(to);
    alignas(FILE_RENAME_INFO) unsigned char block[sizeof(FILE_RENAME_INFO) + kWidePathCapacity * sizeof(wchar_t)] = {};
    const std::size_t bytes = sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t);
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(block);
    rename->ReplaceIfExists = TRUE;
    rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
    std::memcpy(rename->FileName, static_cast<const wchar_t*>(to), (length + 1) * sizeof(wchar_t));
    const bool renamed =
        SetFileInformationByHandle(handleOf(handle_), FileRenameInfo, rename, static_cast<DWORD>(bytes)) != 0;
    outOfRoom_ = !renamed && isFull(GetLastError());
    // Closing a handle of ours fails only for a bad handle; after the rename, with the data
    // flushed before it, the file is whole under its name whatever the close says.
    close();
    return renamed;
}

// MOVEFILE_WRITE_THROUGH has put each name on the disk already.
void syncFolderOf(const char*) {}

std::uint32_t milliseconds() { return GetTickCount(); }

}  // namespace platform
