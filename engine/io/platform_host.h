// The front end's side of the engine's boxes and registry on platforms other than Windows:
// the terminal front end answers on a terminal, the tests answer from a script.
#pragma once

#include <cstddef>

#include "io/platform.h"

namespace platform {

class PlatformHost {
public:
    virtual ~PlatformHost() = default;
    virtual int messageBox(HWND owner, const char* text, const char* caption, unsigned buttons) = 0;
    // Same contract as platform::readMachineString; no registry by default.
    virtual bool readMachineString(const char* key, const char* valueName, char* out,
                                   std::size_t capacity);
};

// Installs the host that answers from now on; nullptr restores the default host, which
// prints each box to stderr and answers OK or No.
void setHost(PlatformHost* host);

}  // namespace platform
