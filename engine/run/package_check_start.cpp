// startPackageCheck: the thread when it can be had, the run's own steps otherwise; no lack of
// memory or threads is reported as a damaged package.
#include "run/package_check_start.h"

std::unique_ptr<PackageCheckThread> startPackageCheck(PatchClass& patch, package::ByteSource* threadReader,
                                                      const package::Index& index, bool hasCrc, std::uint32_t crc,
                                                      const char* damaged) {
    std::unique_ptr<PackageCheckThread> thread;
    if (threadReader) thread = PackageCheckThread::start(*threadReader, index, hasCrc, crc);
    if (!thread) patch.checkPackageFirst(damaged, hasCrc, crc);
    return thread;
}
