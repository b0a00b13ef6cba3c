// Read-only file mapping with CreateFileMappingW/MapViewOfFile on full "\\?\" paths.
// While a view exists Windows refuses to cut the file short, so a file cannot shrink under
// it; a page that cannot be read (a network drive gone, a failing disk) raises
// EXCEPTION_IN_PAGE_ERROR, which names its file and stops, as a bus error does on POSIX.
#include "os/mapped_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "os/atomic_output_file.h"
#include "os/exit_codes.h"
#include "os/console_win32.h"
#include "os/input_file.h"
#include "os/mapping_watch.h"
#include "os/wide_path_win32.h"
#include "os/terminal.h"

namespace {

LONG CALLBACK onPageError(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const auto* at = reinterpret_cast<const void*>(record->ExceptionInformation[1]);
    if (const char* path = mapping_watch::pathAt(at)) {
        const bool removed = removePendingOutput();
        terminal::print(stderr, "orvpatch: %s: the file could not be read while it was mapped; stopped%s\n", path,
                        removed ? ", and the unfinished output was removed" : "");
        console::finish();
        ExitProcess(kExitRefused);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void watch(const unsigned char* begin, std::size_t size, const std::string& path) {
    // Once, whichever of the compact build's worker threads maps first.
    static const bool installed = AddVectoredExceptionHandler(1, onPageError) != nullptr;
    (void)installed;
    mapping_watch::add(begin, size, path);
}

}  // namespace

MappedFile::~MappedFile() { close(); }

void MappedFile::close() {
    if (mapped_) mapping_watch::remove(data_);
    if (mapped_) UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

void MappedFile::release(std::size_t offset, std::size_t length) {
    if (!mapped_ || offset >= size_) return;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    const std::size_t first = (offset + page - 1) / page * page;
    const std::size_t end = (offset + std::min(length, size_ - offset)) / page * page;
    // Unlocking pages that are not locked takes them out of the working set; they are read
    // again from the file (or, when copied, from the paging file) if touched later.
    if (end > first) VirtualUnlock(data_ + first, end - first);
}

bool MappedFile::open(const std::string& path, std::string& error, bool privateCopy) {
    close();
    InputFile file;
    if (!file.open(path, error)) return false;
    if (file.size() > SIZE_MAX) {
        error = "is too large to be mapped";
        return false;
    }
    size_ = static_cast<std::size_t>(file.size());
    if (size_ > 0) {
        HANDLE section = CreateFileMappingW(reinterpret_cast<HANDLE>(file.nativeHandle()), nullptr,
                                            privateCopy ? PAGE_WRITECOPY : PAGE_READONLY, 0, 0, nullptr);
        void* address = section ? MapViewOfFile(section, privateCopy ? FILE_MAP_COPY : FILE_MAP_READ, 0, 0, 0) : nullptr;
        const DWORD code = GetLastError();
        if (section) CloseHandle(section);  // the view keeps it
        if (!address) {
            error = "cannot be mapped: " + wide::errorText(code);
            size_ = 0;
            return false;
        }
        data_ = static_cast<unsigned char*>(address);
        mapped_ = true;
        watch(data_, size_, path);
    }
    return true;
}
