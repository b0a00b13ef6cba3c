// The package given to inspect or apply, read through its file with plain reads (no mapping):
// the whole file, or the package an installer carries, checked against the installer's
// CRC-32 of it when it gives one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/carried_package.h"
#include "format/byte_source.h"
#include "os/input_file.h"

class PackageFile final : public package::ByteSource {
public:
    // Opens `path` and finds the package in it; false with `error` (without the path) when
    // the file cannot be read or is a damaged installer.
    bool open(const std::string& path, std::string& error);
    std::uint64_t size() const override { return where_.size; }
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override;
    // The same read with an error text of the caller's, for another thread.
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length, std::string& error) const;
    bool isInstaller() const { return installer_; }
    // Set when open() failed on a file that could be read: a damaged installer.
    bool isDamaged() const { return damaged_; }
    const CarriedPackage& where() const { return where_; }
    // Why the last read failed, in plain words; empty when none did.
    const std::string& readError() const { return readError_; }

private:
    InputFile file_;
    CarriedPackage where_;
    bool installer_ = false;
    bool damaged_ = false;
    std::string readError_;
};
