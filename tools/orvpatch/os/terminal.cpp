// What both platforms' terminal code shares: reading a line from a plain stream.
#include "os/terminal.h"

namespace terminal {

bool readStreamLine(std::FILE* in, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    return c != EOF || !line.empty();
}

}  // namespace terminal
