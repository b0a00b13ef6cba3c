// Makes an installer: the stub with the package, and optionally a new background and
// credit line, written into its resources.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct InstallerContent {
    std::vector<unsigned char> package;  // already validated
    std::optional<std::vector<unsigned char>> background;  // a bitmap resource (see bmp_check.h)
    std::optional<std::u16string> credit;
};

// The new installer file. The stub's other resources (icons, manifest, version, the
// other strings of the credit's block) stay as they are. Throws InstallerError.
std::vector<unsigned char> writeInstaller(const unsigned char* stub, std::size_t stubSize, InstallerContent content);
