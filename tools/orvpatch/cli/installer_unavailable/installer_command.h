// Stand-in declaration of the installer command, used when tools/installer_maker is not
// part of the build.
#pragma once

int runInstallerCommand(int argc, char** argv);
