// The exit codes of orvpatch's commands and of its process (a mapped input that cannot be read
// ends it with kExitRefused); `apply` ends with the run's (run/exit_codes.h), whose 0 and 1
// mean the same.
#pragma once

constexpr int kExitSuccess = 0;  // done: built, valid, written, or the help shown
constexpr int kExitRefused = 1;  // an input refused or the work failed (inspect: an invalid package)
// Bad arguments (apply: kExitCannotRun), a package that cannot be read (inspect), and for
// every command output that could not be written to stdout.
constexpr int kExitUsage = 2;
