// Whether a standard stream reaches a person at a terminal, and how wide that terminal is.
// POSIX: terminal_posix.cpp; Windows: terminal_win32.cpp (the console, also when the
// program's own console bridge stands between).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The C library's printf checks for print(); MinGW names its own printf dialect.
#ifdef __MINGW_PRINTF_FORMAT
#define ORV_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#define ORV_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

namespace terminal {

// True when `stream` (stdin, stdout or stderr) is a terminal.
bool isTerminal(std::FILE* stream);

// One line of `in` in UTF-8, without its line end; false at the end of the input with nothing
// read. A Windows console is read only now, keys typed before discarded; a redirected stdin
// on Windows may also come in the console's input code page.
bool readLine(std::FILE* in, std::string& line);
// The same from a plain stream, which both platforms read alike.
bool readStreamLine(std::FILE* in, std::string& line);

// Writes UTF-8 text to `stream`: on Windows through the console's wide interface where the
// stream is a console; as bytes everywhere else. False when it could not be written.
bool write(std::FILE* stream, const std::string& utf8);
// The same, formatted as printf formats.
bool print(std::FILE* stream, const char* format, ...) ORV_PRINTF_FORMAT(2, 3);
// Whether a write to `stream` failed: the stream's own error, or the console's.
bool writeFailed(std::FILE* stream);

// Columns of the terminal on stderr; 80 when unknown.
std::size_t columns();

// What stands between folder names in the paths the tool shows: '/' on POSIX, '\\' on Windows.
char pathSeparator();

}  // namespace terminal
