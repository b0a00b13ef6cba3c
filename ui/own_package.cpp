// Finds the installer's package through its place resource or the older resource DATA 3,
// and reads it through the program's own file.
#include "own_package.h"

#include <memory>
#include <new>

#include "format/package_place.h"

namespace {

const unsigned char* LockedResource(HINSTANCE instance, std::uint32_t id, DWORD& size) {
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), "DATA");
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    size = bytes ? SizeofResource(instance, found) : 0;
    return static_cast<const unsigned char*>(bytes);
}

// The program's own file, for reading; the loader keeps it open for reading too.
HANDLE OpenOwnFile(HINSTANCE instance) {
    DWORD capacity = MAX_PATH;
    for (int attempt = 0; attempt < 4; ++attempt, capacity *= 8) {
        std::unique_ptr<wchar_t[]> path(new (std::nothrow) wchar_t[capacity]);
        if (!path) return INVALID_HANDLE_VALUE;
        const DWORD length = GetModuleFileNameW(instance, path.get(), capacity);
        if (length == 0) return INVALID_HANDLE_VALUE;
        if (length < capacity)
            return CreateFileW(path.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return INVALID_HANDLE_VALUE;
}

// Where the loaded bytes at `at` lie in the program's file, through the section table of
// the image in memory: the resource DATA 3 is read from the file, not its mapped pages.
bool FileOffsetOf(HINSTANCE instance, const void* at, std::uint64_t length, std::uint64_t& offset) {
    const auto* base = reinterpret_cast<const unsigned char*>(instance);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    const std::uint64_t rva = static_cast<std::uint64_t>(static_cast<const unsigned char*>(at) - base);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (rva >= section->VirtualAddress && rva - section->VirtualAddress + length <= section->SizeOfRawData) {
            offset = section->PointerToRawData + (rva - section->VirtualAddress);
            return true;
        }
    }
    return false;
}

// The program's file is long enough for `size` bytes at `offset`.
bool Holds(HANDLE file, std::uint64_t offset, std::uint64_t size) {
    LARGE_INTEGER fileSize{};
    return file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &fileSize) &&
           offset <= static_cast<std::uint64_t>(fileSize.QuadPart) &&
           size <= static_cast<std::uint64_t>(fileSize.QuadPart) - offset;
}

}  // namespace

bool OwnPackage::open(HINSTANCE instance) {
    close();
    DWORD placeSize = 0;
    const unsigned char* placeBytes = LockedResource(instance, package::kPlaceResourceId, placeSize);
    file_ = OpenOwnFile(instance);
    if (placeBytes == nullptr) {
        // An installer made before the place: the package is a resource of the image.
        DWORD size = 0;
        const unsigned char* resource = LockedResource(instance, package::kPackageResourceId, size);
        size_ = size;
        return resource != nullptr && FileOffsetOf(instance, resource, size_, offset_) && Holds(file_, offset_, size_);
    }
    package::Place place{};
    if (!package::decodePlace(placeBytes, placeSize, place) || !Holds(file_, place.offset, place.size)) return false;
    offset_ = place.offset;
    size_ = place.size;
    hasCrc_ = true;
    crc_ = place.crc;
    return true;
}

bool OwnPackage::read(std::uint64_t offset, unsigned char* out, std::size_t length) {
    if (offset > size_ || length > size_ - offset) return false;
    // The position set, then a plain read: a read given an OVERLAPPED costs Wine a server call
    // to post its completion, once for every read. The installer reads on one thread.
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset_ + offset);
    if (!SetFilePointerEx(file_, position, nullptr, FILE_BEGIN)) return false;
    for (std::size_t got = 0; got < length;) {
        const std::size_t left = length - got;
        const DWORD asked = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(file_, out + got, asked, &read, nullptr) || read == 0) return false;
        got += read;
    }
    return true;
}

void OwnPackage::close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    offset_ = size_ = 0;
    hasCrc_ = false;
    crc_ = 0;
}
