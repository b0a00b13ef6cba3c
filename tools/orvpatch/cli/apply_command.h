// `orvpatch apply PACKAGE GAME_DIR [--yes]`: the installer's run on a terminal.
#pragma once

extern const char* const kApplyUsage;

// argv[0] is "apply". Exit code: 0 every file patched, 1 stopped in verification (nothing
// written), 2 the patch pass reported a failed entry, 3 invalid package or bad arguments.
int runApplyCommand(int argc, char** argv);
