// The package an installer file carries, found without loading the file: where its place
// resource (DATA 4) says, with the CRC-32 to check it against, or the resource DATA 3 of an
// installer made before the place. Reads only the headers and the resource directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crc/crc32.h"

struct CarriedPackage {
    std::uint64_t offset = 0;  // in the installer file
    std::uint64_t size = 0;
    bool hasCrc = false;  // an installer with a place gives the package's CRC-32
    std::uint32_t crc = 0;
};

enum class Carrier {
    none,  // not a Windows program: the file is taken as a package
    found,
    damaged,  // a Windows program whose package cannot be found; `why` says what is wrong
};

// Reads all `length` bytes at `offset` of the file, or returns false.
using FileReader = Crc32Reader;

// A reader over bytes in memory (a mapped file).
FileReader memoryReader(const unsigned char* data, std::uint64_t size);

Carrier findCarriedPackage(const FileReader& read, std::uint64_t fileSize, CarriedPackage& found, std::string& why);

// Where the package lies in a file given as PACKAGE: the whole file, or the package an
// installer carries (`installer` true), checked against its CRC-32 when it gives one.
// False for a damaged installer, with `error` saying why in plain words.
bool locatePackage(const FileReader& read, std::uint64_t fileSize, CarriedPackage& where, bool& installer,
                   std::string& error);
