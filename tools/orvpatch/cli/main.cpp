// orvpatch: the patch makers' tool. Dispatches to its commands.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/apply_command.h"
#include "cli/build_command.h"
#include "os/exit_codes.h"
#include "cli/inspect_command.h"
#include "cli/installer_command.h"
#include "cli/orvpatch_main.h"
#include "os/terminal.h"

namespace {

// Written by hand, not built from kCommands: a command added to that table needs its own lines
// here too.
const char* const kUsage =
    "usage: orvpatch COMMAND [ARGUMENTS]\n"
    "\n"
    "  build OLD_DIR... NEW_DIR -o PACKAGE --title TEXT --reg-key KEY --reg-value NAME\n"
    "        [--names ascii|cp1251] [--compact] [--keep-removed] [--repair] [--progress | --quiet]\n"
    "                       build a patch package from old game folders and the new one\n"
    "  inspect PACKAGE [--json]\n"
    "                       validate a package and list its entries\n"
    "  apply PACKAGE GAME_DIR [--yes] [--progress]\n"
    "                       install a package into a game folder from the terminal\n"
    "  installer PACKAGE -o SETUP.exe [--background BMP] [--credit TEXT] [--icon ICO]\n"
    "            [--as-invoker] [--product-name TEXT] [--company-name TEXT]\n"
    "            [--file-version X.Y.Z.W] [--product-version X.Y.Z.W]\n"
    "                       make the Windows installer that carries a package\n"
    "\n"
    "orvpatch COMMAND --help describes a command and its options; orvpatch --version shows\n"
    "the version.\n";

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

// The installer header may declare two overloads of runInstallerCommand; the type of `run` picks
// the one taking only argc and argv.
const Command kCommands[] = {
    {"build", runBuildCommand},
    {"inspect", runInspectCommand},
    {"apply", runApplyCommand},
    {"installer", runInstallerCommand},
};

// What the command printed must have reached stdout: a full disk or a closed pipe is an error.
int checkedStdout(int code) {
    // Cleared so that a stale value from the command's own work is not reported as the reason the
    // write failed.
    errno = 0;
    // Before fflush, so that whatever std::cout hands to stdout's buffer is pushed out and checked
    // as well.
    std::cout.flush();
    // A stream's fail state is sticky, so std::cout.fail() also reports a write that went wrong
    // earlier, while the command ran.
    const bool failed = std::fflush(stdout) != 0 || terminal::writeFailed(stdout) || std::cout.fail();
    if (!failed) return code;
    // Saved at once, since printing the message may change errno.
    const int reason = errno;
    terminal::print(stderr, "orvpatch: cannot write to standard output: %s\n",
                       reason ? std::strerror(reason) : "write failed");
    // Replaces the command's own code, even a success.
    return kExitUsage;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        terminal::write(stderr, "orvpatch: expected a COMMAND\n(see orvpatch --help)\n");
        return kExitUsage;
    }
    const char* name = argv[1];
    if (!std::strcmp(name, "--help") || !std::strcmp(name, "-h") || !std::strcmp(name, "help")) {
        terminal::write(stdout, kUsage);
        return kExitSuccess;
    }
    if (!std::strcmp(name, "--version")) {
        terminal::print(stdout, "orvpatch %s\n", ORVPATCH_VERSION);
        return kExitSuccess;
    }
    // The command sees its own name as argv[0]: for `orvpatch inspect FILE --json`, argc 4 becomes
    // 3 and argv starts at "inspect".
    for (const Command& command : kCommands)
        if (!std::strcmp(name, command.name)) return command.run(argc - 1, argv + 1);
    terminal::print(stderr, "orvpatch: unknown command %s\n(see orvpatch --help)\n", name);
    return kExitUsage;
}

}  // namespace

// Help and version text return through the same check as a command's output.
int orvpatchMain(int argc, char** argv) { return checkedStdout(run(argc, argv)); }
