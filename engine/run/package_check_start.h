// Where the installer's deep package check runs: on a thread of its own beside the passes when
// a reader of its own and a thread can be had, else in the run's own steps before verification
// (bounded pieces on the caller's thread: slower, but the package is checked all the same).
#pragma once

#include <cstdint>
#include <memory>

#include "format/byte_source.h"
#include "format/package.h"
#include "check/package_check_thread.h"
#include "run/patch.h"

// Before the run's first step. The thread over `threadReader`, or null when the check was
// handed to `patch`'s steps (PatchClass::checkPackageFirst, which shows `damaged` on a
// failure): no reader was given, or no memory or thread could be had.
std::unique_ptr<PackageCheckThread> startPackageCheck(PatchClass& patch, package::ByteSource* threadReader,
                                                      const package::Index& index, bool hasCrc, std::uint32_t crc,
                                                      const char* damaged);
