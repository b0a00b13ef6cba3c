// Builds a package from an old and a new game folder: pairs their files, turns each change
// into an entry (each empty folder the game folder could lack into a folder entry, and each
// file only the old folder has into a removal, last) and writes the package atomically,
// validated before it is kept.
#pragma once

#include <cstdint>
#include <string>

#include "builder/entry_name.h"

// How far a build is, for the front end to show (the terminal's progress bar): the stage
// ("scan", "match", "build"), `done` of `total` bytes, a counter and the file in hand.
class BuildProgress {
public:
    virtual ~BuildProgress() = default;
    virtual void show(const std::string& stage, std::uint64_t done, std::uint64_t total, const std::string& counter,
                      const std::string& name) = 0;
    // Before other output (a warning) and when the build ends: nothing of the progress stays.
    virtual void clear() = 0;
};

struct BuildOptions {
    std::string oldDir;
    std::string newDir;
    std::string output;
    std::string title;  // UTF-8
    std::string regKey;
    std::string regValue;
    entry_name::Charset charset = entry_name::Charset::Ascii;
    bool quiet = false;  // no warnings
    BuildProgress* progress = nullptr;  // told how far the build is; none: nothing shown
    bool compact = false;  // per file, the smaller of the classic and the delta kind
    bool keepRemoved = false;  // files only in OLD stay in the game folder: no removal entries
    // --compact without copies from another old file than the file's own (a package of
    // several old versions holds none).
    bool ownFileOnly = false;
};

struct BuildSummary {
    std::uint32_t diffEntries = 0;
    std::uint32_t newFileEntries = 0;
    std::uint32_t deltaEntries = 0;  // of the diff and new-file entries, those of the delta kind
    std::uint32_t otherSourceEntries = 0;  // of those, the ones that copy from another old file
    std::uint32_t removalEntries = 0;
    // Folders of NEW with nothing in them: those kept by a folder entry, since the game folder
    // may lack them or a removal would empty them, and those OLD has already, left as they are.
    std::uint32_t folderEntries = 0;
    std::uint32_t emptyFoldersInOld = 0;
    std::uint32_t unchangedFiles = 0;
    std::uint32_t onlyInOld = 0;
    // Entries stored in groups (--compact), and the groups.
    std::uint32_t groupedEntries = 0;
    std::uint32_t groups = 0;
    std::uint64_t payloadBytes = 0;
    std::uint64_t packageBytes = 0;
};

// False with `error`, one line that names the file or argument at fault; nothing is left
// at `options.output` then (an existing file there is kept as it was). Warnings go to
// stderr unless quiet.
bool buildPackage(const BuildOptions& options, BuildSummary& summary, std::string& error);
