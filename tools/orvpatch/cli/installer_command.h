// `orvpatch installer PACKAGE -o SETUP.exe [--background BMP] [--credit TEXT]`.
#pragma once

#include <iosfwd>

#include "stub_image.h"

// argv[0] is "installer". Exit code 0 written, 1 an input refused or the output not
// written, 2 bad arguments.
int runInstallerCommand(int argc, char** argv);

// The same with a given stub and streams, so that tests need no cross build.
int runInstallerCommand(int argc, char** argv, const StubImage& stub, std::ostream& out, std::ostream& err);
