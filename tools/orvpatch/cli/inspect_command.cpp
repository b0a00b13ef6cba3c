// The inspect command: the validator's verdict and, for a valid package, its header and a
// table of its entries, as text or JSON.
#include "cli/inspect_command.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "check/package_validation.h"
#include "cli/command_line.h"
#include "os/exit_codes.h"
#include "cli/package_file.h"
#include "format/win1251.h"
#include "format/package.h"
#include "os/terminal.h"

const char* const kInspectUsage =
    "usage: orvpatch inspect PACKAGE [--json]\n"
    "\n"
    "Checks PACKAGE against every rule of the package format and shows the verdict; for a\n"
    "valid package also the title, the registry key and value name, and one line per entry:\n"
    "kind (diff or new; delta or delta-new for the compressed delta kind; from or new-from for\n"
    "a delta whose copies read another file of the old version, named on the line below with\n"
    "its size and CRC-32; remove for a file the update removes; folder for a folder the\n"
    "installer makes; versions for a file of several old versions, each variant on a line\n"
    "below it: its old size and CRC-32, its kind, whole for one that takes the whole new\n"
    "content, and its payload bytes; the whole new content, where the entry carries it, on a\n"
    "last line, with whether it repairs a file of no known version), name, origSize, origCrc, newSize, record count and payload bytes,\n"
    "followed by the totals, and for a package with groups of entries stored together (an\n"
    "entry's payload bytes are then those of its payload decoded) their entries and bytes\n"
    "stored and decoded. Texts are shown in UTF-8. PACKAGE may be an installer (orvpatch\n"
    "installer): the package it carries is checked against the installer's CRC-32 of it\n"
    "first, then inspected.\n"
    "\n"
    "  --json   the same as one JSON object on stdout\n"
    "\n"
    "Exit code: 0 valid, 1 invalid (first broken rule and its offset shown) or a damaged\n"
    "installer, 2 unreadable file or bad arguments.\n";

namespace {

struct Totals {
    std::uint32_t diff = 0;
    std::uint32_t newFile = 0;
    std::uint32_t removal = 0;
    std::uint32_t folder = 0;
    std::uint64_t payload = 0;
};

const char* kindName(const package::Entry& e) {
    if (e.isRemoval()) return "remove";
    if (e.isFolder()) return "folder";
    if (e.kind == package::kKindVariants) return "versions";
    if (e.kind == package::kKindDelta) return e.isNewFile() ? "delta-new" : "delta";
    if (e.hasSource()) return e.isNewFile() ? "new-from" : "from";
    return e.isNewFile() ? "new" : "diff";
}

// A variant's kind, "whole" where it takes the entry's whole new content.
const char* variantKind(const package::Index& index, std::uint32_t i, std::uint32_t k) {
    const package::Entry& v = index.variant(i, k);
    const package::Entry* full = index.full(i);
    if (full && v.payloadStart == full->payloadStart && v.payloadSize == full->payloadSize) return "whole";
    return kindName(v);
}

// The payload bytes a variant holds of its own (0 for one that takes the whole content).
std::uint32_t variantPayload(const package::Index& index, std::uint32_t i, std::uint32_t k) {
    return std::string(variantKind(index, i, k)) == "whole" ? 0 : index.variant(i, k).payloadSize;
}

Totals totalsOf(const package::Index& index) {
    Totals totals;
    for (std::uint32_t i = 0; i < index.entryCount(); ++i) {
        const package::Entry& e = index.entry(i);
        (e.isRemoval() ? totals.removal : e.isFolder() ? totals.folder : e.isNewFile() ? totals.newFile : totals.diff) += 1;
        totals.payload += e.payloadSize;
    }
    return totals;
}

// Nine bytes hold eight digits and the terminator; 0x1A2B comes out as "00001A2B".
std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        // Where char is signed, a byte of a multi-byte letter would be negative and would pass the
        // test for control characters below; the cast prevents that.
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            // Room for the backslash, the "u", four hex digits and the terminator.
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A header text in UTF-8 for the terminal: its control characters, which the format allows
// there, as \xNN, so that a package cannot move the cursor or clear the screen.
std::string shown(const char* cp1251) {
    std::string out;
    for (const char c : win1251::toUtf8(cp1251)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out += escaped;
    }
    return out;
}

void printText(const std::string& path, std::size_t size, const package::Verdict& verdict,
               const package::Index& index) {
    if (!verdict.valid) {
        terminal::print(stdout, "%s: invalid package: %s (at offset %zu)\n", path.c_str(), verdict.rule, verdict.offset);
        return;
    }
    terminal::print(stdout, "%s: valid package\n", path.c_str());
    terminal::print(stdout, "title:      %s\n", shown(index.title()).c_str());
    terminal::print(stdout, "reg key:    %s\n", shown(index.regKey()).c_str());
    terminal::print(stdout, "reg value:  %s\n", shown(index.regValue()).c_str());
    const std::uint32_t count = index.entryCount();
    std::vector<std::string> names;
    std::size_t nameWidth = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        names.push_back(win1251::toUtf8(index.name(i)));
        std::size_t width = 0;
        for (const char c : names.back()) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        nameWidth = std::max(nameWidth, width);
    }
    const auto padded = [&](const std::string& text) {
        std::size_t width = 0;
        for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return text + std::string(nameWidth - width, ' ');
    };
    int kindWidth = 4;
    for (std::uint32_t i = 0; i < count; ++i)
        kindWidth = std::max(kindWidth, static_cast<int>(std::string(kindName(index.entry(i))).size()));
    if (count > 0) {
        terminal::print(stdout, "\n%-*s  %s  %10s  %8s  %10s  %7s  %10s\n", kindWidth, "kind", padded("name").c_str(), "origSize", "origCrc",
                                "newSize", "records", "payload");
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto& e = index.entry(i);
            const std::string records =
                e.isDelta() || e.isRemoval() ? "-" : std::to_string(e.recordCount);
            if (e.isFolder())
                terminal::print(stdout, "%-*s  %s  %10s  %8s  %10s  %7s  %10u\n", kindWidth, kindName(e),
                                        padded(names[i]).c_str(), "-", "-", "-", "-", e.payloadSize);
            else if (e.isRemoval())
                terminal::print(stdout, "%-*s  %s  %10u  %8s  %10s  %7s  %10u\n", kindWidth, kindName(e),
                                        padded(names[i]).c_str(), e.origSize, hex8(e.origCrc).c_str(), "-", "-",
                                        e.payloadSize);
            else if (e.isNewFile())
                terminal::print(stdout, "%-*s  %s  %10s  %8s  %10u  %7s  %10u\n", kindWidth, kindName(e), padded(names[i]).c_str(),
                                        "-", "-", e.newSize, "-", e.payloadSize);
            else
                terminal::print(stdout, "%-*s  %s  %10u  %8s  %10u  %7s  %10u\n", kindWidth, kindName(e), padded(names[i]).c_str(),
                                        e.origSize, hex8(e.origCrc).c_str(), e.newSize, records.c_str(), e.payloadSize);
            if (e.hasSource())
                terminal::print(stdout, "%-*s  from %s: %u bytes, CRC %s\n", kindWidth, "",
                                        win1251::toUtf8(index.sourceName(i)).c_str(), e.sourceSize, hex8(e.sourceCrc).c_str());
            for (std::uint32_t k = 0; k < e.variantCount; ++k) {
                const package::Entry& v = index.variant(i, k);
                terminal::print(stdout, "%-*s  variant %u: old %u bytes, CRC %s: %s, %u bytes\n", kindWidth, "", k + 1,
                                        v.pairSize, hex8(v.pairCrc).c_str(), variantKind(index, i, k),
                                        variantPayload(index, i, k));
            }
            if (const package::Entry* full = index.full(i))
                terminal::print(stdout, "%-*s  whole new file: %u bytes, %s\n", kindWidth, "", full->payloadSize,
                                        index.repair(i) ? "repairs" : "for the variants only");
        }
    }
    const Totals totals = totalsOf(index);
    const std::string removals = (totals.removal ? ", " + std::to_string(totals.removal) + " removal" : "") +
                                 (totals.folder ? ", " + std::to_string(totals.folder) + " folder" : "");
    terminal::print(stdout, "\ntotal: %u entries (%u diff, %u new-file%s), payload %llu bytes, package %zu bytes\n",
                            count, totals.diff, totals.newFile, removals.c_str(),
                            static_cast<unsigned long long>(totals.payload), size);
    if (index.groupCount() > 0) {
        std::uint32_t grouped = 0;
        std::uint64_t stored = 0, decoded = 0;
        for (std::uint32_t i = 0; i < count; ++i) grouped += index.entry(i).group != 0;
        for (std::uint32_t k = 0; k < index.groupCount(); ++k) {
            stored += index.groupStored(k);
            decoded += index.groupDecoded(k);
        }
        terminal::print(stdout, "groups: %u, holding %u of the entries, %llu bytes stored for %llu decoded\n",
                                index.groupCount(), grouped, static_cast<unsigned long long>(stored),
                                static_cast<unsigned long long>(decoded));
    }
}

void printJson(const std::string& path, std::size_t size, const package::Verdict& verdict,
               const package::Index& index) {
    terminal::print(stdout, "{\"file\": %s, \"valid\": %s", jsonString(path).c_str(), verdict.valid ? "true" : "false");
    if (!verdict.valid) {
        terminal::print(stdout, ", \"rule\": %s, \"offset\": %zu}\n", jsonString(verdict.rule).c_str(), verdict.offset);
        return;
    }
    terminal::print(stdout, ",\n \"title\": %s, \"regKey\": %s, \"regValue\": %s,\n \"entries\": [",
                            jsonString(win1251::toUtf8(index.title())).c_str(), jsonString(win1251::toUtf8(index.regKey())).c_str(),
                            jsonString(win1251::toUtf8(index.regValue())).c_str());
    const std::uint32_t count = index.entryCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto& e = index.entry(i);
        const std::string source =
            e.hasSource() ? ", \"source\": {\"name\": " + jsonString(win1251::toUtf8(index.sourceName(i))) +
                                ", \"size\": " + std::to_string(e.sourceSize) + ", \"crc\": " + std::to_string(e.sourceCrc) + "}"
                          : "";
        std::string variants;
        if (e.hasVariants()) {
            variants = ", \"variants\": [";
            for (std::uint32_t k = 0; k < e.variantCount; ++k) {
                const package::Entry& v = index.variant(i, k);
                variants += std::string(k ? ", " : "") + "{\"origSize\": " + std::to_string(v.pairSize) +
                            ", \"origCrc\": " + std::to_string(v.pairCrc) + ", \"kind\": \"" + variantKind(index, i, k) +
                            "\", \"payload\": " + std::to_string(variantPayload(index, i, k)) + "}";
            }
            variants += "]";
            if (const package::Entry* full = index.full(i))
                variants += ", \"whole\": " + std::to_string(full->payloadSize) +
                            ", \"repairs\": " + (index.repair(i) ? "true" : "false");
        }
        const std::string group = e.group != 0 ? ", \"group\": " + std::to_string(e.group) : "";
        terminal::print(stdout, "%s\n  {\"kind\": \"%s\", \"name\": %s, \"origSize\": %u, \"origCrc\": %u, \"newSize\": %u, "
                                "\"records\": %u, \"payload\": %u%s%s%s}",
                                i ? "," : "", kindName(e), jsonString(win1251::toUtf8(index.name(i))).c_str(),
                                e.origSize, e.origCrc, e.newSize, e.recordCount, e.payloadSize, source.c_str(),
                                variants.c_str(), group.c_str());
    }
    const Totals totals = totalsOf(index);
    terminal::print(stdout, "%s],\n \"totals\": {\"entries\": %u, \"diff\": %u, \"new\": %u, \"remove\": %u, "
                            "\"folder\": %u, \"payload\": %llu, \"packageBytes\": %zu, \"groups\": %u}}\n",
                            count == 0 ? "" : "\n ", count, totals.diff, totals.newFile, totals.removal, totals.folder,
                            static_cast<unsigned long long>(totals.payload), size, index.groupCount());
}

int usageError(const std::string& text) {
    terminal::print(stderr, "orvpatch inspect: %s\n(see orvpatch inspect --help)\n", text.c_str());
    return kExitUsage;
}

}  // namespace

int runInspectCommand(int argc, char** argv) {
    if (CommandLine::asksForHelp(argc, argv)) {
        terminal::write(stdout, kInspectUsage);
        return kExitSuccess;
    }
    CommandLine line;
    std::string error;
    if (!line.parse(argc, argv, {{"--json", false}}, error)) return usageError(error);
    if (line.positional().size() != 1) return usageError("expected one PACKAGE");
    const std::string path = line.positional()[0];
    // A package file, or an installer inspected as the package it carries.
    PackageFile file;
    if (!file.open(path, error)) {
        if (!file.isDamaged()) {
            terminal::print(stderr, "orvpatch inspect: %s: %s\n", path.c_str(), error.c_str());
            return kExitUsage;
        }
        const package::Verdict damaged{false, 0, error.c_str()};
        if (line.has("--json"))
            printJson(path, 0, damaged, package::Index());
        else
            terminal::print(stdout, "%s: %s\n", path.c_str(), error.c_str());
        return kExitRefused;
    }
    const CarriedPackage& where = file.where();
    if (file.isInstaller() && !line.has("--json"))
        terminal::print(stdout, "%s: installer carrying a package of %llu bytes at offset %llu%s\n", path.c_str(),
                                static_cast<unsigned long long>(where.size), static_cast<unsigned long long>(where.offset),
                                where.hasCrc ? ", its CRC-32 matches" : " (an older installer: no CRC-32 to check)");
    const std::size_t size = static_cast<std::size_t>(where.size);
    package::Index index;
    const package::Verdict verdict = package::validate(file, &index);
    if (line.has("--json"))
        printJson(path, size, verdict, index);
    else
        printText(path, size, verdict, index);
    return verdict.valid ? kExitSuccess : kExitRefused;
}
