// The package this installer carries, read through the program's own file in bounded
// windows: where its place resource (DATA 4) says, after the image, checked against the
// CRC-32 the place gives; or, in installers made before it, the resource DATA 3.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "format/byte_source.h"

class OwnPackage final : public package::ByteSource {
public:
    OwnPackage() = default;
    ~OwnPackage() override { close(); }
    OwnPackage(const OwnPackage&) = delete;
    OwnPackage& operator=(const OwnPackage&) = delete;

    // Finds the package and, when the installer gives its CRC-32, reads it whole to check
    // it; false when it is missing, cannot be read or does not match: the installer is
    // damaged.
    bool open(HINSTANCE instance);
    std::uint64_t size() const override { return size_; }
    // All `length` bytes at `offset` of the package, read from the file, or false.
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override;
    void close();

private:
    bool checkCrc(std::uint32_t expected);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t offset_ = 0;  // of the package in the file
    std::uint64_t size_ = 0;
};
