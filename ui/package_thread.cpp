// The installer's package check beside its run: one PackageCheckThread over a second reader of
// the installer's file (or the run's steps, see startPackageCheck).
#include "package_thread.h"

#include <memory>

#include "own_package.h"
#include "run/package_check_start.h"
#include "check/package_check_thread.h"

namespace package_thread {

namespace {

OwnPackage reader;
std::unique_ptr<PackageCheckThread> check;
bool started = false;

}  // namespace

void start(HINSTANCE instance, const package::Index& index, PatchClass& patch, bool hasCrc, std::uint32_t crc,
           const char* damaged) {
    if (started) return;
    started = true;
    // A second reader the installer's own file cannot give is no damage: the run's reader
    // checks the package in its steps instead.
    const bool readable = reader.open(instance);
    check = startPackageCheck(patch, readable ? &reader : nullptr, index, hasCrc, crc, damaged);
    if (!check) reader.close();
}

void stop() {
    check.reset();
    reader.close();
}

bool failed() { return check && check->state() == PackageCheckThread::State::failed; }
bool running() { return check && check->state() == PackageCheckThread::State::running; }
unsigned percent() { return check ? check->percent() : 0; }

}  // namespace package_thread
