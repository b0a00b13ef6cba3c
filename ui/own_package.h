// The package this installer carries, read through the program's own file in bounded
// windows: where its place resource (DATA 4) says, after the image, checked against the
// CRC-32 the place gives; or, in installers made before it, the resource DATA 3.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

class OwnPackage {
public:
    OwnPackage() = default;
    ~OwnPackage() { close(); }
    OwnPackage(const OwnPackage&) = delete;
    OwnPackage& operator=(const OwnPackage&) = delete;

    // Finds the package and, when the installer gives its CRC-32, reads it whole to check
    // it; false when it is missing, cannot be read or does not match: the installer is
    // damaged.
    bool open(HINSTANCE instance);
    std::uint64_t size() const { return size_; }
    // All `length` bytes at `offset` of the package, or false.
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length);
    // The whole package in memory for the engine, which reads it in place: the resource
    // itself, or a view of the file. nullptr when it cannot be mapped.
    const unsigned char* image();
    void close();

private:
    bool checkCrc(std::uint32_t expected);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
    const unsigned char* resource_ = nullptr;  // DATA 3 of an older installer, as loaded
    std::uint64_t offset_ = 0;  // of the package in the file
    std::uint64_t size_ = 0;
};
