// Whether a standard stream reaches a person at a terminal, and how wide that terminal is.
// POSIX: terminal_posix.cpp; Windows: terminal_win32.cpp (the console, also when the
// program's own console bridge stands between).
#pragma once

#include <cstddef>
#include <cstdio>

namespace terminal {

// True when `stream` (stdin, stdout or stderr) is a terminal.
bool isTerminal(std::FILE* stream);

// Columns of the terminal on stderr; 80 when unknown.
std::size_t columns();

// What stands between folder names in the paths the tool shows: '/' on POSIX, '\\' on Windows.
char pathSeparator();

}  // namespace terminal
