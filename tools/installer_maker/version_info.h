// The installer's version information (VERSIONINFO): what the file's properties show.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct FileVersion {
    std::array<std::uint16_t, 4> parts{1, 0, 0, 0};
    std::string text() const;  // "1.2.3.4"
};

// "1", "1.2", "1.2.3" or "1.2.3.4", each number 0..65535; the missing ones are 0. Throws
// InstallerError saying what is wrong.
FileVersion parseFileVersion(const std::string& text);

// A text option in UTF-8 as a version string: valid UTF-8 without control characters, at
// most kMaxVersionText characters. Throws InstallerError saying which rule it breaks.
constexpr std::size_t kMaxVersionText = 255;
std::u16string versionText(const std::string& utf8);

struct VersionTexts {
    std::u16string fileDescription;  // the package's title
    std::u16string productName;
    std::u16string companyName;  // left out when empty
    FileVersion fileVersion;
    FileVersion productVersion;
};

// The VS_VERSIONINFO resource: the fixed part (an application for 32-bit Windows) and one
// Russian string table in Unicode, which the properties dialog shows.
std::vector<unsigned char> versionResource(const VersionTexts& texts);
