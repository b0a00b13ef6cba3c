// `orvpatch build OLD_DIR NEW_DIR -o PACKAGE --title TEXT --reg-key KEY --reg-value NAME`
#pragma once

extern const char* const kBuildUsage;

// argv[0] is "build". Exit code: 0 built, 1 refused or failed, 2 bad arguments.
int runBuildCommand(int argc, char** argv);
