// The installer command: arguments, input checks and the written file.
#include "cli/installer_command.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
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

// The installer maker's parsers leave their depths by InstallerError; this is their one
// boundary, where it becomes the command's error text after `prefix`.
template <typename Call>
bool caught(std::string& error, const std::string& prefix, Call&& call) {
    try {
        call();
        return true;
    } catch (const InstallerError& e) {
        error = prefix + e.what();
        return false;
    }
}

bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// The file at `path`, mapped; the error names it.
bool mapInput(const std::string& path, MappedFile& file, std::string& error) {
    return file.open(path, error) || fail(error, path + ": " + error);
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
    std::size_t offset = 0;
    std::size_t size = 0;
    std::uint32_t crc = 0;
};

// Validates the package and sums its CRC-32 for the installer's check, both with plain reads
// in bounded windows; then maps the file, so that the package is written out from the
// mapping, not copied. PACKAGE may be an installer: the package it carries, its own CRC-32
// checked first. A package the installer could not hold the index of is refused.
bool validPackage(const std::string& path, MappedFile& file, CheckedPackage& checked, std::string& error) {
    PackageFile source;
    if (!source.open(path, error)) return fail(error, path + ": " + error);
    package::Index index;
    const package::Verdict verdict = package::validate(source, &index);
    if (!verdict.valid)
        return fail(error, path + ": not a valid patch package: " + verdict.rule + " (at offset " +
                               std::to_string(verdict.offset) + ")" +
                               (source.readError().empty() ? "" : ": " + source.readError()));
    const std::uint64_t need = installerIndexBytes(index);
    if (need > kInstallerIndexBudget)
        return fail(error, path + ": its " + std::to_string(index.entryCount()) +
                               " entries would take the installer " + std::to_string(need >> 20) +
                               " MiB to hold, more than the " + std::to_string(kInstallerIndexBudget >> 20) +
                               " MiB it has for them; split the patch into packages of fewer files");
    const CarriedPackage& where = source.where();
    std::uint32_t crc = where.crc;
    const auto readPackage = [&source](std::uint64_t offset, unsigned char* out, std::size_t length) {
        return source.read(offset, out, length);
    };
    if (!where.hasCrc && !Crc32OfReads(readPackage, 0, where.size, crc))
        return fail(error, path + ": cannot be read: " + source.readError());
    if (!mapInput(path, file, error)) return false;
    if (where.offset + where.size > file.size()) return fail(error, path + ": the file shrank while it was read");
    checked = {static_cast<std::size_t>(where.offset), static_cast<std::size_t>(where.size), crc};
    return true;
}

bool background(const std::string& path, std::optional<std::vector<unsigned char>>& resource, std::string& error) {
    MappedFile file;
    return mapInput(path, file, error) &&
           caught(error, path + ": ", [&] { resource = backgroundResource(file.data(), file.size()); });
}

bool icon(const std::string& path, std::optional<std::vector<IconImage>>& images, std::string& error) {
    MappedFile file;
    return mapInput(path, file, error) &&
           caught(error, path + ": ", [&] { images = readIconFile(file.data(), file.size()); });
}

bool writeOutput(const std::string& path, const Spliced& installer, std::size_t checksumField, MappedFile& package,
                 std::string& error) {
    AtomicOutputFile out;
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
        return fail(error, path + ": " + error);
    return true;
}

// A text option for the version information, its rule named in the refusal.
bool versionOption(const CommandLine& line, const std::string& option, std::optional<std::u16string>& text, std::string& error) {
    return caught(error, option + " \"" + line.value(option) + "\" ", [&] { text = versionText(line.value(option)); });
}

template <typename Version>
bool versionNumberOption(const CommandLine& line, const std::string& option, Version& version, std::string& error) {
    return caught(error, option + ": ", [&] { version = parseFileVersion(line.value(option)); });
}

// Reads every input and writes the installer; false with the refusal in `error`.
bool makeInstaller(const CommandLine& line, const StubImage& stub, const std::string& output, std::ostream& out,
                   std::ostream& err, std::string& error) {
    InstallerContent content;
    MappedFile package;
    CheckedPackage checked;
    if (!validPackage(line.positional()[0], package, checked, error)) return false;
    content.packageCrc = checked.crc;
    content.packageBorrowed = package.data() + checked.offset;
    content.packageBorrowedSize = checked.size;
    const std::size_t packageSize = checked.size;
    if (line.has("--background") && !background(line.value("--background"), content.background, error)) return false;
    if (line.has("--icon") && !icon(line.value("--icon"), content.icon, error)) return false;
    if (line.has("--as-invoker")) content.level = ExecutionLevel::asInvoker;
    if (line.has("--product-name") && !versionOption(line, "--product-name", content.productName, error))
        return false;
    if (line.has("--company-name") && !versionOption(line, "--company-name", content.companyName, error))
        return false;
    if (line.has("--file-version") && !versionNumberOption(line, "--file-version", content.fileVersion, error))
        return false;
    if (line.has("--product-version") &&
        !versionNumberOption(line, "--product-version", content.productVersion, error))
        return false;
    if (line.has("--credit") &&
        !caught(error, "--credit \"" + line.value("--credit") + "\" ", [&] {
            content.credit = creditToUtf16(line.value("--credit"));
            const std::string tooWide = creditWidthWarning(line.value("--credit"));
            if (!tooWide.empty()) err << "orvpatch installer: warning: --credit: " << tooWide << "\n";
        }))
        return false;
    std::size_t checksumField = 0;
    Spliced installer;
    if (!caught(error, "", [&] {
            installer = composeInstaller(stub.bytes, stub.size, std::move(content), &checksumField);
        }))
        return false;
    // The certificate table is found by a 32-bit file offset, and it follows the package.
    if (installer.size() > 0xFFFFFFFFu)
        err << "orvpatch installer: warning: " << output << " will be " << installer.size()
            << " bytes, over 4 GiB: it runs, but no Authenticode signature can be added to a file that "
               "large\n";
    if (!writeOutput(output, installer, checksumField, package, error)) return false;
    out << "orvpatch installer: wrote " << output << " (" << installer.size() << " bytes, package " << packageSize
        << " bytes)\n";
    return true;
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
    // Memory runs out as an exception wherever it does; it is told here, never let out.
    try {
        if (makeInstaller(line, stub, output, out, err, error)) return kExitSuccess;
        err << "orvpatch installer: " << error << "\n";
    } catch (const std::bad_alloc&) {
        err << "orvpatch installer: not enough memory to build " << output << "\n";
    }
    return kExitRefused;
}

int runInstallerCommand(int argc, char** argv) {
    return runInstallerCommand(argc, argv, embeddedStub(), std::cout, std::cerr);
}
