// The console bridge of orvpatch.exe: the program writes and reads UTF-8 through the C
// library as on Linux; where a standard stream is a console, a pipe stands in its place and
// a thread carries the text through the console's wide interface (WriteConsoleW,
// ReadConsoleW), so that it reads correctly whatever the console's code page. Redirected
// streams are left alone and carry UTF-8.
#pragma once

namespace console {

// Puts the bridge in place for each standard stream that is a console.
void start();
// Flushes stdout and stderr and waits until the console shows everything written.
void finish();
// True when the standard stream `fd` (0, 1, 2) was a console when the program started.
bool wasConsole(int fd);
// The console screen's width in columns; 0 when no standard stream is a console.
unsigned columns();

}  // namespace console
