// The installer command: arguments, input checks and the written file.
#include "installer_command.h"

#include <iostream>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "atomic_output_file.h"
#include "bmp_check.h"
#include "command_line.h"
#include "credit_text.h"
#include "installer_error.h"
#include "installer_writer.h"
#include "mapped_file.h"
#include "output_check.h"
#include "package.h"

namespace {

// Runs `orvpatch installer`: parses the arguments, checks the inputs and writes an installer made
// from a stub, the options and the package. Arguments that do not parse end with code 2 before an
// input is opened; after that the helpers throw InstallerError, which runInstallerCommand turns
// into a message and code 1. The package is borrowed, not copied: validPackage maps its file, the
// composed Spliced refers to that mapping, and writeOutput writes the pieces in turn, so the
// mapping must outlive the writing.
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr const char* kHelp =
    "usage: orvpatch installer PACKAGE -o SETUP.exe [--background BMP] [--credit TEXT]\n"
    "\n"
    "Makes the Windows installer for PACKAGE: a copy of the installer built into orvpatch,\n"
    "with PACKAGE as its patch package. Nothing is compiled; the package may be of any size.\n"
    "\n"
    "  PACKAGE           a patch package (orvpatch build); it must pass every package check\n"
    "  -o SETUP.exe      the installer to write; it appears complete or not at all\n"
    "  --background BMP  the window's picture instead of the built-in one: a 640x480 BMP,\n"
    "                    uncompressed, 8 bits per pixel with a 256-colour palette\n"
    "  --credit TEXT     the credit line (the publisher's web address) instead of the built-in\n"
    "                    one, in UTF-8: at most 255 characters, all of them in Windows-1251;\n"
    "                    \"\" leaves the window without a credit line\n"
    "\n"
    "Exit codes: 0 written; 1 an input was refused or the installer could not be written;\n"
    "2 bad arguments.\n";

// Returns the exit code so that a caller can report and leave in one statement. The pointer to the
// help goes last, the ending that the terminal tests look for.
int usageError(std::ostream& err, const std::string& text) {
    err << "orvpatch installer: " << text << "\n(see orvpatch installer --help)\n";
    return kExitUsage;
}

// The file at `path`, mapped; throws InstallerError naming it.
void mapInput(const std::string& path, MappedFile& file) {
    std::string error;
    if (!file.open(path, error)) throw InstallerError(path + ": " + error);
}

std::vector<unsigned char> validPackage(const std::string& path) {
    MappedFile file;
    mapInput(path, file);
    const package::Verdict verdict = package::validate(file.data(), file.size());
    if (!verdict.valid)
        throw InstallerError(path + ": not a valid patch package: " + verdict.rule + " (at offset " +
                             std::to_string(verdict.offset) + ")");
    return std::vector<unsigned char>(file.data(), file.data() + file.size());
}

// The returned vector holds its own bytes, so nothing refers to the mapping once `file` is gone.
// The error is caught only to put the path in front, since backgroundResource is given bytes and
// no name.
std::vector<unsigned char> background(const std::string& path) {
    MappedFile file;
    mapInput(path, file);
    try {
        return backgroundResource(file.data(), file.size());
    } catch (const InstallerError& e) {
        throw InstallerError(path + ": " + e.what());
    }
}

void writeOutput(const std::string& path, const std::vector<unsigned char>& bytes) {
    AtomicOutputFile out;
    std::string error;
    if (!out.create(path, error) || !out.append(bytes.data(), bytes.size(), error) || !out.finish(error) ||
        !out.commit(error))
        throw InstallerError(path + ": " + error);
}

}  // namespace

int runInstallerCommand(int argc, char** argv, const StubImage& stub, std::ostream& out, std::ostream& err) {
    if (CommandLine::asksForHelp(argc, argv)) {
        out << kHelp;
        return 0;
    }
    CommandLine line;
    std::string error;
    if (!line.parse(argc, argv, {{"-o", true}, {"--background", true}, {"--credit", true}}, error))
        return usageError(err, error);
    if (line.positional().size() != 1) return usageError(err, "expected one PACKAGE");
    const std::string output = line.value("-o");
    if (output.empty()) return usageError(err, "-o SETUP.exe is required");
    const std::string outputFault = output_check::fault(
        output, {line.positional()[0], line.has("--background") ? line.value("--background") : std::string()});
    if (!outputFault.empty()) {
        err << "orvpatch installer: -o " << output << ": " << outputFault << "\n";
        return kExitRefused;
    }
    if (stub.size == 0) {
        err << "orvpatch installer: this orvpatch was built without the installer stub; install the "
               "i686-w64-mingw32 cross compiler (scripts/setup.sh) and rebuild orvpatch\n";
        return kExitRefused;
    }
    try {
        InstallerContent content;
        content.package = validPackage(line.positional()[0]);
        const std::size_t packageSize = content.package.size();
        if (line.has("--background")) content.background = background(line.value("--background"));
        if (line.has("--credit")) {
            try {
                content.credit = creditToUtf16(line.value("--credit"));
                const std::string tooWide = creditWidthWarning(line.value("--credit"));
                if (!tooWide.empty()) err << "orvpatch installer: warning: --credit: " << tooWide << "\n";
            } catch (const InstallerError& e) {
                throw InstallerError("--credit \"" + line.value("--credit") + "\" " + e.what());
            }
        }
        const std::vector<unsigned char> installer = writeInstaller(stub.bytes, stub.size, std::move(content));
        writeOutput(output, installer);
        out << "orvpatch installer: wrote " << output << " (" << installer.size() << " bytes, package "
            << packageSize << " bytes)\n";
        return 0;
    } catch (const InstallerError& e) {
        err << "orvpatch installer: " << e.what() << "\n";
    } catch (const std::bad_alloc&) {
        err << "orvpatch installer: not enough memory to build " << output << "\n";
    }
    return kExitRefused;
}

// Binds the command to the stub built into the program and to the standard streams; the longer
// overload takes them as parameters, so it can be run with others.
int runInstallerCommand(int argc, char** argv) {
    return runInstallerCommand(argc, argv, embeddedStub(), std::cout, std::cerr);
}
