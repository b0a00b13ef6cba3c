// The engine's Windows paths in Windows-1251 as POSIX file names: UTF-8, with slashes.
#pragma once

#include <string>

#include "format/win1251.h"

namespace platform {

inline std::string posixPath(const std::string& path) {
    std::string converted = win1251::toUtf8(path);
    for (char& c : converted)
        if (c == '\\') c = '/';
    return converted;
}

}  // namespace platform
