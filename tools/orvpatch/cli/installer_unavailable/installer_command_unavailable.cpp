// The installer command when this build has no installer maker.
#include <cstdio>

#include "installer_command.h"

int runInstallerCommand(int, char**) {
    std::fputs("orvpatch installer: not available in this build (tools/installer_maker was not built)\n", stderr);
    return 2;
}
