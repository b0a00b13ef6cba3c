// The console of orvpatch.exe: the program's text is UTF-8, as on Linux; where a standard
// stream is a console it is written with WriteConsoleW and typed answers are read with
// ReadConsoleW, so that Russian reads correctly whatever the console's code page. Redirected
// streams carry bytes: UTF-8 out, and in, a line in UTF-8 or in the console's input code page.
#pragma once

#include <string>

namespace console {

// Notes which standard streams are consoles and sends std::cout and std::cerr through write().
void start();
// Flushes every standard stream.
void finish();
// True when the standard stream `fd` (0, 1, 2) was a console when the program started.
bool wasConsole(int fd);
// Writes UTF-8 text to the console of stream `fd` (1 or 2); ESC [ K erases the rest of the
// line, also on consoles that take no escape codes. A sequence cut at the end is kept for the
// next call. False when the console took nothing.
bool write(int fd, const std::string& utf8);
// One line typed on the console stdin, in UTF-8 without its line end, read once the keys typed
// before the question are discarded; false at the end of the input (Ctrl+Z).
bool readLine(std::string& line);
// A line read from a redirected stdin, in UTF-8: as it is when it is UTF-8, else taken in the
// console's input code page (`echo да|` in cmd writes that).
std::string fromInputCodePage(const std::string& bytes);
// The console screen's width in columns; 0 when no standard stream is a console.
unsigned columns();

}  // namespace console
