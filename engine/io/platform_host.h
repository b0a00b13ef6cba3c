// Who answers platform::messageBox and the registry read on platforms other than Windows: the
// tests install one that answers from a script; the terminal's boxes (orvpatch apply) take
// the same form but are called directly, never installed.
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
