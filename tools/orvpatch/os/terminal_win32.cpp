// Terminal questions on Windows: the console each standard stream had when the program
// started, written and read through the wide console interface.
#include "os/terminal.h"

#include "os/console_win32.h"

namespace terminal {

namespace {

bool consoleFailed[3] = {false, false, false};

int standardNumber(std::FILE* stream) {
    return stream == stdin ? 0 : stream == stdout ? 1 : stream == stderr ? 2 : -1;
}

}  // namespace

bool isTerminal(std::FILE* stream) { return console::wasConsole(standardNumber(stream)); }

bool readLine(std::FILE* in, std::string& line) {
    if (in == stdin && console::wasConsole(0)) return console::readLine(line);
    if (!readStreamLine(in, line)) return false;
    line = console::fromInputCodePage(line);
    return true;
}

bool write(std::FILE* stream, const std::string& utf8) {
    const int fd = standardNumber(stream);
    if (fd <= 0 || !console::wasConsole(fd)) return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    std::fflush(stream);  // what the C library still holds comes first
    if (console::write(fd, utf8)) return true;
    consoleFailed[fd] = true;
    return false;
}

bool writeFailed(std::FILE* stream) {
    const int fd = standardNumber(stream);
    return std::ferror(stream) != 0 || (fd > 0 && consoleFailed[fd]);
}

std::size_t columns() {
    const unsigned width = console::columns();
    return width > 0 ? width : 80;
}

char pathSeparator() { return '\\'; }

}  // namespace terminal
