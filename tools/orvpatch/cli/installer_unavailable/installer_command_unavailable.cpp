// The installer command when this build has no installer maker.
#include <cstdio>

#include "installer_command.h"
#include "os/terminal.h"

int runInstallerCommand(int, char**) {
    terminal::write(stderr, "orvpatch installer: not available in this build (tools/installer_maker was not built)\n");
    return 2;
}
