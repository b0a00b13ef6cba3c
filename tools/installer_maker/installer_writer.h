// Makes an installer: the stub with its manifest and version information, optionally a new
// background, credit line and icon, written into its resources, and the package appended
// after the image with its place (offset, size, CRC-32) as the resource DATA 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "icon_file.h"
#include "manifest.h"
#include "spliced_bytes.h"
#include "version_info.h"

struct InstallerContent {
    std::vector<unsigned char> package;  // already validated
    std::optional<std::vector<unsigned char>> background;  // a bitmap resource (see bmp_check.h)
    std::optional<std::u16string> credit;
    // The package by reference instead of `package` (a mapped file): it is never copied.
    const unsigned char* packageBorrowed = nullptr;
    std::size_t packageBorrowedSize = 0;
    // The package's CRC-32 when the caller summed it already; else it is summed here.
    std::optional<std::uint32_t> packageCrc{};
    ExecutionLevel level = ExecutionLevel::requireAdministrator;
    std::optional<std::u16string> productName{};  // default: the package's title
    std::optional<std::u16string> companyName{};  // default: none
    FileVersion fileVersion{};  // default 1.0.0.0
    std::optional<FileVersion> productVersion{};  // default: the file version
    std::optional<std::vector<IconImage>> icon{};  // replaces every icon of the stub
};

// The new installer file, with borrowed bytes spliced in. The manifest (RT_MANIFEST 1) and
// version information (VERSIONINFO 1) are always written; the stub's package resource
// (DATA 3) goes, and so does what an installer given as the stub carried after its image;
// the stub's other resources (the icon unless replaced, the other strings of the credit's
// block) stay as they are. Throws InstallerError. With `checksumField`, the PE checksum is left zero for the writer to sum
// and fill in at *checksumField (see PeImage::withResourceSection).
Spliced composeInstaller(const unsigned char* stub, std::size_t stubSize, InstallerContent content,
                         std::size_t* checksumField = nullptr);

// The same as one buffer.
std::vector<unsigned char> writeInstaller(const unsigned char* stub, std::size_t stubSize, InstallerContent content);
