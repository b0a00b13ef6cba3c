// The package this installer carries, read through the program's own file in bounded
// windows: where its place resource (DATA 4) says, after the image, with the CRC-32 the
// place gives (verification checks it); or, in installers made before it, the resource DATA 3.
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

    // Finds the package; false when it is missing or the file is too short for it: the
    // installer is damaged.
    bool open(HINSTANCE instance);
    // Whether the installer gives the package's CRC-32, and which.
    bool hasCrc() const { return hasCrc_; }
    std::uint32_t crc() const { return crc_; }
    std::uint64_t size() const override { return size_; }
    // All `length` bytes at `offset` of the package, read from the file, or false.
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override;
    void close();

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t offset_ = 0;  // of the package in the file
    std::uint64_t size_ = 0;
    bool hasCrc_ = false;
    std::uint32_t crc_ = 0;
};
