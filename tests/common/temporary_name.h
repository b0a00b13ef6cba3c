// Whether `relative` ('/' between names; a folder may end in '/') is a temporary file or
// folder of the engine's: a `.~pt` folder, a file in one, or a file ending in `.~pt`, where
// installers before the temporary folders wrote.
#pragma once

#include <string>

inline bool isTemporaryName(const std::string& relative) {
    std::string name = relative;
    if (!name.empty() && name.back() == '/') name.pop_back();
    const std::string suffix = ".~pt";
    const bool endsInSuffix =
        name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    return endsInSuffix || name.rfind(".~pt/", 0) == 0 || name.find("/.~pt/") != std::string::npos;
}
