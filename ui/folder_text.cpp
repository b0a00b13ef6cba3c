// TrimBlanks: the typed folder without the blanks around it.
#include "folder_text.h"

#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void TrimBlanks(char* text) {
    std::size_t start = 0;
    while (IsBlank(text[start])) ++start;
    std::size_t end = std::strlen(text);
    while (end > start && IsBlank(text[end - 1])) --end;
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
}
