// Terminal questions on POSIX: isatty and TIOCGWINSZ.
#include "os/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace terminal {

// Answers questions about the terminal from the stream's descriptor, and passes text through as
// plain bytes without conversion.
bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

std::size_t columns() {
    winsize size{};
    // A terminal may report zero columns when its size was never set; that counts as unknown too.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

bool readLine(std::FILE* in, std::string& line) { return readStreamLine(in, line); }

bool write(std::FILE* stream, const std::string& utf8) {
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}

bool writeFailed(std::FILE* stream) { return std::ferror(stream) != 0; }

char pathSeparator() { return '/'; }

}  // namespace terminal
