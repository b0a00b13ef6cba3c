// Whether a standard stream reaches a person at a terminal, and how wide that terminal is.
// POSIX: terminal_posix.cpp; Windows: terminal_win32.cpp (the console, also when the
// program's own console bridge stands between).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace terminal {

// True when `stream` (stdin, stdout or stderr) is a terminal.
bool isTerminal(std::FILE* stream);

// One line of `in` in UTF-8, without its line end; false at the end of the input with nothing
// read. A console is read only now, once what the program wrote before is on the screen, so
// that the typing is echoed after the question.
bool readLine(std::FILE* in, std::string& line);
// The same from a plain stream, which both platforms read alike.
bool readStreamLine(std::FILE* in, std::string& line);

// Columns of the terminal on stderr; 80 when unknown.
std::size_t columns();

// What stands between folder names in the paths the tool shows: '/' on POSIX, '\\' on Windows.
char pathSeparator();

}  // namespace terminal
