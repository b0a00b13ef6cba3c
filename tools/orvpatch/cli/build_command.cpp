// The build command's arguments, messages and summary.
#include "cli/build_command.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "builder/package_builder.h"
#include "builder/version_merge.h"
#include "cli/command_line.h"
#include "os/exit_codes.h"
#include "cli/progress_bar.h"
#include "os/terminal.h"

const char* const kBuildUsage =
    "usage: orvpatch build OLD_DIR... NEW_DIR -o PACKAGE --title TEXT --reg-key KEY --reg-value NAME\n"
    "                      [--names ascii|cp1251] [--compact] [--keep-removed] [--repair]\n"
    "                      [--progress | --quiet]\n"
    "\n"
    "Builds a patch package that turns the game folder OLD_DIR into NEW_DIR. A changed file\n"
    "becomes a diff entry, a file only in NEW_DIR a new-file entry (the installer creates\n"
    "the folders it needs), a file only in OLD_DIR a removal entry (the installer checks its\n"
    "size and CRC-32 like any other file, removes it last, and removes a folder it leaves\n"
    "empty unless NEW_DIR has that folder); unchanged files are left out. An empty folder of\n"
    "NEW_DIR that OLD_DIR lacks, or whose files in OLD_DIR are removed, becomes a folder\n"
    "entry, which the installer makes (installers and orvpatch made before folder entries\n"
    "refuse such a package); the summary says so. Neither folder is ever written.\n"
    "\n"
    "With several OLD_DIRs (oldest first) the package turns each of them into NEW_DIR, and a\n"
    "game folder that mixes their files too: for a file whose old versions differ it holds\n"
    "what each distinct old file needs, and the installer picks by the player's file's size\n"
    "and CRC-32 (copies from other old files are not used then).\n"
    "\n"
    "  -o PACKAGE         the package file to write (replaced whole, or not at all)\n"
    "  --title TEXT       the installer's title, UTF-8; at most 127 bytes in Windows-1251\n"
    "  --reg-key KEY      registry key under HKEY_LOCAL_MACHINE that holds the install folder\n"
    "                     (ASCII, at most 127 characters, no leading backslash)\n"
    "  --reg-value NAME   the value under that key (ASCII, at most 31 characters)\n"
    "  --names CHARSET    file names allowed: ascii (default) or cp1251 (Windows-1251)\n"
    "  --compact          per file, whichever is smaller: the classic entry or a compressed\n"
    "                     delta that copies from anywhere in the old file (the installer\n"
    "                     then checks each such file's CRC-32 before replacing it); a file\n"
    "                     renamed, moved, split or copied from another old file copies from\n"
    "                     that file, found by its content (the installer checks its size and\n"
    "                     CRC-32 as well)\n"
    "  --keep-removed     no removal entries: files only in OLD_DIR stay in the game folder\n"
    "                     (each is named in a warning)\n"
    "  --repair           every changed or new file also carries its whole new content,\n"
    "                     compressed once: the installer offers it for a file that matches\n"
    "                     no old version, and restores a missing one\n"
    "  --progress         show the progress bar even when stderr is no terminal\n"
    "  --quiet            print nothing but errors\n"
    "\n"
    "Exit code: 0 built, 1 refused or failed (nothing written), 2 bad arguments.\n";

namespace {

int usageError(const std::string& text) {
    terminal::print(stderr, "orvpatch build: %s\n(see orvpatch build --help)\n", text.c_str());
    return kExitUsage;
}

// The build's progress on the terminal's bar.
class BarProgress final : public BuildProgress {
public:
    explicit BarProgress(bool enabled) : bar_(enabled) {}
    void show(const std::string& stage, std::uint64_t done, std::uint64_t total, const std::string& counter,
              const std::string& name) override {
        bar_.show(stage, done, total, counter, name);
    }
    void clear() override { bar_.clear(); }

private:
    ProgressBar bar_;
};

// Several old versions, or one with repair: the merged package's summary.
int buildVersionsCommand(const BuildOptions& options, const std::vector<std::string>& oldDirs, bool repair) {
    VersionsSummary summary;
    std::string error;
    if (!buildVersions(options, oldDirs, repair, summary, error)) {
        terminal::print(stderr, "orvpatch build: %s\n", error.c_str());
        return 1;
    }
    if (!options.quiet)
        terminal::print(stdout, "%s: %u old versions, %u entries (%u of several variants, %u variants in all, %u "
                                "carrying the whole new file; %u removal entries); package %llu bytes\n",
                        options.output.c_str(), static_cast<unsigned>(oldDirs.size()), summary.entries,
                        summary.variantEntries, summary.variants, summary.fullContents, summary.removalEntries,
                        static_cast<unsigned long long>(summary.packageBytes));
    return 0;
}

}  // namespace

int runBuildCommand(int argc, char** argv) {
    if (CommandLine::asksForHelp(argc, argv)) {
        terminal::write(stdout, kBuildUsage);
        return kExitSuccess;
    }
    CommandLine line;
    std::string error;
    if (!line.parse(argc, argv,
                    {{"-o", true}, {"--title", true}, {"--reg-key", true}, {"--reg-value", true}, {"--names", true},
                     {"--progress", false}, {"--quiet", false}, {"--compact", false},
                     {"--keep-removed", false}, {"--repair", false}},
                    error))
        return usageError(error);
    if (line.positional().size() < 2) return usageError("expected OLD_DIR and NEW_DIR");
    for (const char* required : {"-o", "--title", "--reg-key", "--reg-value"})
        if (!line.has(required)) return usageError(std::string("missing ") + required);
    if (line.has("--progress") && line.has("--quiet")) return usageError("--progress and --quiet exclude each other");

    BuildOptions options;
    const std::vector<std::string> oldDirs(line.positional().begin(), line.positional().end() - 1);
    options.oldDir = oldDirs.front();
    options.newDir = line.positional().back();
    options.output = line.value("-o");
    options.title = line.value("--title");
    options.regKey = line.value("--reg-key");
    options.regValue = line.value("--reg-value");
    options.quiet = line.has("--quiet");
    options.compact = line.has("--compact");
    options.keepRemoved = line.has("--keep-removed");
    if (line.has("--names")) {
        const std::string names = line.value("--names");
        if (names == "cp1251")
            options.charset = entry_name::Charset::Cp1251;
        else if (names != "ascii")
            return usageError("--names " + names + ": expected ascii or cp1251");
    }
    if (options.output.empty()) return usageError("-o: empty file name");

    BarProgress progress(!options.quiet && (line.has("--progress") || ProgressBar::stderrIsTerminal()));
    options.progress = &progress;
    if (oldDirs.size() > 1 || line.has("--repair")) return buildVersionsCommand(options, oldDirs, line.has("--repair"));
    BuildSummary summary;
    if (!buildPackage(options, summary, error)) {
        terminal::print(stderr, "orvpatch build: %s\n", error.c_str());
        return kExitRefused;
    }
    if (!options.quiet)
        terminal::print(stdout, "%s: %u diff entries, %u new-file entries, %u removal entries (%u files unchanged, "
                                "%u only in OLD_DIR%s); payload %llu bytes, package %llu bytes\n",
                                options.output.c_str(), summary.diffEntries, summary.newFileEntries,
                                summary.removalEntries, summary.unchangedFiles, summary.onlyInOld,
                                options.keepRemoved && summary.onlyInOld > 0 ? ", kept" : "",
                                static_cast<unsigned long long>(summary.payloadBytes),
                                static_cast<unsigned long long>(summary.packageBytes));
    if (!options.quiet && summary.folderEntries + summary.emptyFoldersInOld > 0) {
        std::string said;
        if (summary.folderEntries > 0)
            said = std::to_string(summary.folderEntries) +
                   " written as folder entries, which the installer makes (installers made before folder entries "
                   "refuse this package)";
        if (summary.emptyFoldersInOld > 0)
            said += (said.empty() ? "" : "; ") + std::to_string(summary.emptyFoldersInOld) +
                    " left out, as OLD_DIR has them and no removal empties them";
        terminal::print(stdout, "empty folders in NEW_DIR: %s\n", said.c_str());
    }
    if (!options.quiet && options.compact)
        terminal::print(stdout, "%u of the entries are compact (delta kind), %u of them copying from another old file\n",
                        summary.deltaEntries, summary.otherSourceEntries);
    if (!options.quiet && summary.groups > 0)
        terminal::print(stdout, "%u small entries stored together in %u groups (installers made before groups refuse "
                                "this package)\n",
                        summary.groupedEntries, summary.groups);
    return kExitSuccess;
}
