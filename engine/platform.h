// The few system services the engine uses: message boxes, one registry read and file access.
// Windows: platform_win32.cpp (the real API). Elsewhere: platform_posix.cpp, whose boxes and
// registry go to a front end's PlatformHost (platform_host.h).
#pragma once

#include <cstddef>
#include <cstdio>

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

// fopen for a game file. `path` is a Windows path (backslashes); on POSIX the backslashes
// become slashes here and nowhere else.
std::FILE* openFile(const char* path, const char* mode);

// Replaces `target` with the finished file `source` in one step, so that `target` is
// either its old or its new content. Fails, leaving both as they were, when `target`
// exists but is not writable.
bool replaceFile(const char* source, const char* target);

// Removes a file; true when it is gone afterwards (also when it never existed).
bool removeFile(const char* path);

}  // namespace platform
