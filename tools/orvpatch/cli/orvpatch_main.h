// The tool's commands behind the platform's entry point (entry_posix.cpp, entry_win32.cpp),
// which hands over the arguments in UTF-8.
#pragma once

int orvpatchMain(int argc, char** argv);
