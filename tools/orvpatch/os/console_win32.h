// The console bridge of orvpatch.exe: the program writes UTF-8 through the C library as on
// Linux; where stdout or stderr is a console, a pipe stands in its place and a thread carries
// the text through WriteConsoleW, so that it reads correctly whatever the console's code
// page. A console stdin is read with ReadConsoleW by readLine, when a question asks.
// Redirected streams are left alone and carry UTF-8.
#pragma once

#include <string>

namespace console {

// Puts the bridge in place for each standard stream that is a console.
void start();
// Flushes stdout and stderr and waits until the console shows everything written.
void finish();
// One line typed on the console stdin, in UTF-8 without its line end, read once everything
// written so far is on the screen; false at the end of the input (Ctrl+Z) or when stdin was
// no console.
bool readLine(std::string& line);
// True when the standard stream `fd` (0, 1, 2) was a console when the program started.
bool wasConsole(int fd);
// The console screen's width in columns; 0 when no standard stream is a console.
unsigned columns();

}  // namespace console
