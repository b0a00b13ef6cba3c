// orvpatch: the patch makers' tool. Dispatches to its commands.
#include <cstdio>
#include <cstring>

#include "apply_command.h"
#include "build_command.h"
#include "inspect_command.h"
#include "installer_command.h"

namespace {

// Runs the command named by the first argument and returns its result as the exit code. main()
// answers requests for help itself, looks other names up in kCommands, and returns 2 when the name
// is missing or unknown.
const char* const kUsage =
    "usage: orvpatch COMMAND [ARGUMENTS]\n"
    "\n"
    "  build OLD_DIR NEW_DIR -o PACKAGE --title TEXT --reg-key KEY --reg-value NAME\n"
    "                       build a patch package from two game folders\n"
    "  inspect PACKAGE [--json]\n"
    "                       validate a package and list its entries\n"
    "  apply PACKAGE GAME_DIR [--yes]\n"
    "                       install a package into a game folder from the terminal\n"
    "  installer PACKAGE -o SETUP.exe [--background BMP] [--credit TEXT]\n"
    "                       make the Windows installer that carries a package\n"
    "\n"
    "orvpatch COMMAND --help describes a command.\n";

struct Command {
    const char* name;
    // Its return value becomes the program's exit code.
    int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"build", runBuildCommand},
    {"inspect", runInspectCommand},
    {"apply", runApplyCommand},
    {"installer", runInstallerCommand},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        // Missing arguments are an error, so the usage goes to stderr; when asked for, it goes to
        // stdout with exit code 0.
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* name = argv[1];
    if (!std::strcmp(name, "--help") || !std::strcmp(name, "-h") || !std::strcmp(name, "help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The command's own name becomes its argv[0]: for "orvpatch inspect P" it receives argc 2 with
    // "inspect" and "P".
    for (const Command& command : kCommands)
        if (!std::strcmp(name, command.name)) return command.run(argc - 1, argv + 1);
    std::fprintf(stderr, "orvpatch: unknown command %s\n(see orvpatch --help)\n", name);
    return 2;
}
