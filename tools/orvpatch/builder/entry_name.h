// Entry names as the package stores them: made from a file's path relative to the game
// folder, checked to be a name Windows accepts and that fits the readers' buffers.
#pragma once

#include <cstddef>
#include <string>

#include "format/package.h"

namespace entry_name {

enum class Charset { Ascii, Cp1251 };

// Longest stored name: the readers' name buffer holds it with its NUL.
constexpr std::size_t kMaxLength = package::kNameCapacity - 1;
// The shortest game folder the engine takes ("C:"); a name longer than the rest of 255 fits none.
constexpr std::size_t kShortestFolderLength = 2;
// An install folder of this many characters is common; longer full paths break the 255 limit.
constexpr std::size_t kTypicalFolderLength = 100;

// `relative` is a UTF-8 path with '/' between folder names. On success `stored` is the name
// with a leading backslash and backslashes between folders, encoded as `charset` allows, and
// the result is empty; otherwise the result says why the name is refused.
std::string make(const std::string& relative, Charset charset, std::string& stored);

// True when a typical install folder followed by `stored` would pass 255 characters.
bool tooLongForTypicalFolder(const std::string& stored);

}  // namespace entry_name
