// Exactly so many bytes at an offset of an open file, in as many reads as that takes: the one
// loop of positioned reads that the input files and the spill files share.
// POSIX: read_at_posix.cpp (pread); Windows: read_at_win32.cpp (ReadFile at an offset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class ReadAt { done, ended, failed };

// `handle` is a descriptor (POSIX) or a HANDLE (Windows). ended: the file ends before the bytes;
// failed: a read failed, `why` saying why in the system's words.
ReadAt readAt(std::intptr_t handle, std::uint64_t offset, unsigned char* out, std::size_t length, std::string& why);
