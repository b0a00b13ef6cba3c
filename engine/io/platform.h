// The few system services the engine uses: message boxes and one registry read; streamed
// file access is in stream_file.h.
// Windows: platform_win32.cpp (the real API). Elsewhere: platform_posix.cpp, whose boxes and
// registry go to a front end's PlatformHost (platform_host.h).
#pragma once

#include <cstddef>

// The owner window of the engine's boxes; the same type as <windows.h> declares.
struct HWND__;
typedef HWND__* HWND;

namespace platform {

// Button sets and answers, with the values of MB_OK, MB_YESNO, IDOK, IDYES and IDNO.
constexpr unsigned kButtonsOk = 0x0;
constexpr unsigned kButtonsYesNo = 0x4;
constexpr int kAnswerOk = 1;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

// A modal box owned by `owner`, with no icon; returns the answer.
int messageBox(HWND owner, const char* text, const char* caption, unsigned buttons);

// Reads the string value `valueName` of HKEY_LOCAL_MACHINE\`key` with read rights only.
// On success `out` holds the text, always terminated within `capacity` bytes; on failure
// `out` is untouched.
bool readMachineString(const char* key, const char* valueName, char* out, std::size_t capacity);

}  // namespace platform
