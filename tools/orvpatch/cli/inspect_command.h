// `orvpatch inspect PACKAGE [--json]`
#pragma once

extern const char* const kInspectUsage;

// argv[0] is "inspect". Exit code: 0 valid, 1 invalid, 2 unreadable or bad arguments.
int runInspectCommand(int argc, char** argv);
