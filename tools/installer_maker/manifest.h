// The installer's application manifest: the rights it asks for and the Windows versions it
// declares, so that Windows neither virtualizes its writes nor guesses its rights.
#pragma once

#include <string>

enum class ExecutionLevel {
    requireAdministrator,  // the default: a machine-wide game folder under HKEY_LOCAL_MACHINE
    asInvoker,  // games in user folders; a folder that cannot be written is then reported
};

// The manifest as UTF-8 XML. It declares no visual styles and no DPI awareness: the window
// keeps its classic look and the system scales its 640x480 picture.
std::string applicationManifest(ExecutionLevel level);
