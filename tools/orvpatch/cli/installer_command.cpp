// The installer command: arguments, input checks and the written file.
#include "cli/installer_command.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "check/package_validation.h"
#include "os/exit_codes.h"
#include "os/atomic_output_file.h"
#include "bmp_check.h"
#include "cli/command_line.h"
#include "cli/package_file.h"
#include "credit_text.h"
#include "crc/crc32.h"
#include "icon_file.h"
#include "installer_error.h"
#include "installer_writer.h"
#include "os/mapped_file.h"
#include "format/le_bytes.h"
#include "os/output_check.h"
#include "format/package.h"
#include "pe_checksum.h"
#include "spliced_bytes.h"
#include "version_info.h"

namespace {

constexpr const char* kHelp =
    "usage: orvpatch installer PACKAGE -o SETUP.exe [--background BMP] [--credit TEXT]\n"
    "                          [--icon ICO] [--as-invoker] [--product-name TEXT]\n"
    "                          [--company-name TEXT] [--file-version X.Y.Z.W]\n"
    "                          [--product-version X.Y.Z.W]\n"
    "\n"
    "Makes the Windows installer for PACKAGE: a copy of the installer built into orvpatch,\n"
    "with PACKAGE as its patch package. Nothing is compiled; the package may be of any size.\n"
    "\n"
    "  PACKAGE           a patch package (orvpatch build), or an installer whose package is\n"
    "                    to be carried again; it must pass every package check\n"
    "  -o SETUP.exe      the installer to write; it appears complete or not at all\n"
    "  --background BMP  the window's picture instead of the built-in one: a 640x480 BMP,\n"
    "                    uncompressed, 8 bits per pixel with a 256-colour palette\n"
    "  --credit TEXT     the credit line (the publisher's web address) instead of the built-in\n"
    "                    one, in UTF-8: at most 255 characters, all of them in Windows-1251;\n"
    "                    \"\" leaves the window without a credit line\n"
    "  --icon ICO        the installer's icon instead of the built-in one: every size and\n"
    "                    colour depth of the .ico file\n"
    "  --as-invoker      run with the user's own rights, for games in the user's folders;\n"
    "                    by default Windows asks for administrator rights when it starts\n"
    "  --product-name TEXT     the file's properties: product name (default: the package's\n"
    "                          title, which is also the file description)\n"
    "  --company-name TEXT     company name (default: none)\n"
    "  --file-version X.Y.Z.W  file version (default: 1.0.0.0)\n"
    "  --product-version X.Y.Z.W  product version (default: the file version)\n"
    "\n"
    "Exit codes: 0 written; 1 an input was refused or the installer could not be written;\n"
    "2 bad arguments.\n";

int usageError(std::ostream& err, const std::string& text) {
    err << "orvpatch installer: " << text << "\n(see orvpatch installer --help)\n";
    return kExitUsage;
}

// The file at `path`, mapped; throws InstallerError naming it.
void mapInput(const std::string& path, MappedFile& file) {
    std::string error;
    if (!file.open(path, error)) throw InstallerError(path + ": " + error);
}

// The package is written out once from the mapping, summed for the PE checksum on the way,
// and its pages are let go of behind the write, so that memory stays flat however large the
// package is.
constexpr std::size_t kWriteSlice = std::size_t{8} << 20;

// The installer keeps every entry's fields and name in memory while it runs; this much of
// its memory is for them, so that the whole stays under 64 MiB with the decoders' 25 MiB.
constexpr std::uint64_t kInstallerIndexBudget = std::uint64_t{32} << 20;

// What the installer's index of `index`'s entries takes at most: the entries and names,
// twice over while their vectors grow, and the order the name check sorts.
std::uint64_t installerIndexBytes(const package::Index& index) {
    std::uint64_t names = 0;
    for (std::uint32_t i = 0; i < index.entryCount(); ++i) names += std::strlen(index.name(i)) + 1;
    const std::uint64_t entries = index.entryCount();
    return 2 * (entries * sizeof(package::Entry) + names) + 8 * entries;
}

// Where the package to carry lies in its file, and its CRC-32.
struct CheckedPackage {
    std::size_t offset;
    std::size_t size;
    std::uint32_t crc;
};

// Validates the package and sums its CRC-32 for the installer's check, both with plain reads
// in bounded windows; then maps the file, so that the package is written out from the
// mapping, not copied. PACKAGE may be an installer: the package it carries, its own CRC-32
// checked first. A package the installer could not hold the index of is refused.
CheckedPackage validPackage(const std::string& path, MappedFile& file) {
    PackageFile source;
    std::string error;
    if (!source.open(path, error)) throw InstallerError(path + ": " + error);
    package::Index index;
    const package::Verdict verdict = package::validate(source, &index);
    if (!verdict.valid)
        throw InstallerError(path + ": not a valid patch package: " + verdict.rule + " (at offset " +
                             std::to_string(verdict.offset) + ")" +
                             (source.readError().empty() ? "" : ": " + source.readError()));
    const std::uint64_t need = installerIndexBytes(index);
    if (need > kInstallerIndexBudget)
        throw InstallerError(path + ": its " + std::to_string(index.entryCount()) +
                             " entries would take the installer " + std::to_string(need >> 20) +
                             " MiB to hold, more than the " + std::to_string(kInstallerIndexBudget >> 20) +
                             " MiB it has for them; split the patch into packages of fewer files");
    const CarriedPackage& where = source.where();
    std::uint32_t crc = where.crc;
    const auto readPackage = [&source](std::uint64_t offset, unsigned char* out, std::size_t length) {
        return source.read(offset, out, length);
    };
    if (!where.hasCrc && !Crc32OfReads(readPackage, 0, where.size, crc))
        throw InstallerError(path + ": cannot be read: " + source.readError());
    mapInput(path, file);
    if (where.offset + where.size > file.size()) throw InstallerError(path + ": the file shrank while it was read");
    return {static_cast<std::size_t>(where.offset), static_cast<std::size_t>(where.size), crc};
}

std::vector<unsigned char> background(const std::string& path) {
    MappedFile file;
    mapInput(path, file);
    try {
        return backgroundResource(file.data(), file.size());
    } catch (const InstallerError& e) {
        throw InstallerError(path + ": " + e.what());
    }
}

std::vector<IconImage> icon(const std::string& path) {
    MappedFile file;
    mapInput(path, file);
    try {
        return readIconFile(file.data(), file.size());
    } catch (const InstallerError& e) {
        throw InstallerError(path + ": " + e.what());
    }
}

void writeOutput(const std::string& path, const Spliced& installer, std::size_t checksumField, MappedFile& package) {
    AtomicOutputFile out;
    std::string error;
    pe::ChecksumStream checksum;
    bool written = out.create(path, error);
    const unsigned char* packageStart = package.data();
    const unsigned char* packageEnd = packageStart + package.size();
    installer.forEachPiece([&](const unsigned char* data, std::size_t length) {
        for (std::size_t done = 0; written && done < length;) {
            const std::size_t slice = std::min(kWriteSlice, length - done);
            checksum.add(data + done, slice);
            written = out.append(data + done, slice, error);
            done += slice;
            if (data >= packageStart && data < packageEnd)
                package.release(0, static_cast<std::size_t>(data + done - packageStart));
        }
    });
    unsigned char sum[4];
    le::put32(sum, checksum.finish());
    if (!written || !out.writeAt(checksumField, sum, sizeof sum, error) || !out.finish(error) || !out.commit(error))
        throw InstallerError(path + ": " + error);
}

// A text option for the version information, its rule named in the refusal.
std::u16string versionOption(const CommandLine& line, const std::string& option) {
    try {
        return versionText(line.value(option));
    } catch (const InstallerError& e) {
        throw InstallerError(option + " \"" + line.value(option) + "\" " + e.what());
    }
}

FileVersion versionNumberOption(const CommandLine& line, const std::string& option) {
    try {
        return parseFileVersion(line.value(option));
    } catch (const InstallerError& e) {
        throw InstallerError(option + ": " + e.what());
    }
}

}  // namespace

int runInstallerCommand(int argc, char** argv, const StubImage& stub, std::ostream& out, std::ostream& err) {
    if (CommandLine::asksForHelp(argc, argv)) {
        out << kHelp;
        return kExitSuccess;
    }
    CommandLine line;
    std::string error;
    if (!line.parse(argc, argv,
                    {{"-o", true},
                     {"--background", true},
                     {"--credit", true},
                     {"--icon", true},
                     {"--as-invoker", false},
                     {"--product-name", true},
                     {"--company-name", true},
                     {"--file-version", true},
                     {"--product-version", true}},
                    error))
        return usageError(err, error);
    if (line.positional().size() != 1) return usageError(err, "expected one PACKAGE");
    const std::string output = line.value("-o");
    if (output.empty()) return usageError(err, "-o SETUP.exe is required");
    std::vector<std::string> inputs{line.positional()[0]};
    for (const char* option : {"--background", "--icon"})
        if (line.has(option)) inputs.push_back(line.value(option));
    const std::string outputFault = output_check::fault(output, inputs);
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
        MappedFile package;
        const CheckedPackage checked = validPackage(line.positional()[0], package);
        content.packageCrc = checked.crc;
        content.packageBorrowed = package.data() + checked.offset;
        content.packageBorrowedSize = checked.size;
        const std::size_t packageSize = checked.size;
        if (line.has("--background")) content.background = background(line.value("--background"));
        if (line.has("--icon")) content.icon = icon(line.value("--icon"));
        if (line.has("--as-invoker")) content.level = ExecutionLevel::asInvoker;
        if (line.has("--product-name")) content.productName = versionOption(line, "--product-name");
        if (line.has("--company-name")) content.companyName = versionOption(line, "--company-name");
        if (line.has("--file-version")) content.fileVersion = versionNumberOption(line, "--file-version");
        if (line.has("--product-version")) content.productVersion = versionNumberOption(line, "--product-version");
        if (line.has("--credit")) {
            try {
                content.credit = creditToUtf16(line.value("--credit"));
                const std::string tooWide = creditWidthWarning(line.value("--credit"));
                if (!tooWide.empty()) err << "orvpatch installer: warning: --credit: " << tooWide << "\n";
            } catch (const InstallerError& e) {
                throw InstallerError("--credit \"" + line.value("--credit") + "\" " + e.what());
            }
        }
        std::size_t checksumField = 0;
        const Spliced installer = composeInstaller(stub.bytes, stub.size, std::move(content), &checksumField);
        // The certificate table is found by a 32-bit file offset, and it follows the package.
        if (installer.size() > 0xFFFFFFFFu)
            err << "orvpatch installer: warning: " << output << " will be " << installer.size()
                << " bytes, over 4 GiB: it runs, but no Authenticode signature can be added to a file that "
                   "large\n";
        writeOutput(output, installer, checksumField, package);
        out << "orvpatch installer: wrote " << output << " (" << installer.size() << " bytes, package "
            << packageSize << " bytes)\n";
        return kExitSuccess;
    } catch (const InstallerError& e) {
        err << "orvpatch installer: " << e.what() << "\n";
    } catch (const std::bad_alloc&) {
        err << "orvpatch installer: not enough memory to build " << output << "\n";
    }
    return kExitRefused;
}

int runInstallerCommand(int argc, char** argv) {
    return runInstallerCommand(argc, argv, embeddedStub(), std::cout, std::cerr);
}
