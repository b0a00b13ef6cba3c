// Terminal questions on Windows: the console the stream had when the program started (the
// console bridge stands in its place since).
#include "os/terminal.h"

#include "os/console_win32.h"

namespace terminal {

bool isTerminal(std::FILE* stream) {
    if (stream == stdin) return console::wasConsole(0);
    if (stream == stdout) return console::wasConsole(1);
    if (stream == stderr) return console::wasConsole(2);
    return false;
}

bool readLine(std::FILE* in, std::string& line) {
    if (in == stdin && console::wasConsole(0)) return console::readLine(line);
    return readStreamLine(in, line);
}

std::size_t columns() {
    const unsigned width = console::columns();
    return width > 0 ? width : 80;
}

char pathSeparator() { return '\\'; }

}  // namespace terminal
