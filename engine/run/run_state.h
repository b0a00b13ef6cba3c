// What the passes of one run share between steps: the package's index and bytes, the game
// folder and the entry being handled, the user's waivers, the file in progress, which
// entries verification found new already; and how a pass tells the user of a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decode/content_source.h"
#include "format/package.h"
#include "io/platform.h"
#include "run/file_work.h"
#include "run/new_folders.h"
#include "run/run_paths.h"
#include "run/temp_folders.h"
#include "run/variant_choice.h"
#include "run/work_buffer.h"

// How much one check() call does. Files are read and written in chunks of `chunkBytes`; a
// step ends after the chunk or file that brings its I/O to `stepBytes` or its time to
// `stepMillis` (each file counts at least kFileCost bytes), so a large file spans several
// steps and many small files share one.
struct StepLimits {
    static constexpr std::uint64_t kFileCost = 64 * 1024;
    std::size_t chunkBytes = 256 * 1024;
    std::uint64_t stepBytes = 32u << 20;
    std::uint32_t stepMillis = 30;
};

// What one piece of a pass's work leaves: go on within the step's budget, end the step here
// (a question was answered Yes), or a failure the user has been told about.
enum class Outcome { goOn, pause, failed };

// One mark per entry of the package; the memory comes when the first is set.
class EntryMarks {
public:
    // False when the memory cannot be had.
    bool set(std::uint32_t entry, std::uint32_t entries);
    bool has(std::uint32_t entry) const;
    void clear();

private:
    WorkBuffer bits_{0};
};

// The caller's answer before the patch pass first changes the game folder.
enum class Changes { allowed, refused, notYet };

using SourceFactory = std::unique_ptr<ContentSource> (*)(const package::Entry&, package::ByteSource&, OldFile*);

struct RunState {
    RunState(HWND window, const package::Index& validated, package::ByteSource& source)
        : index(validated), bytes(source), hwnd(window) {}

    // The entry `count` (of several old versions: the variant verification chose, once it
    // chose one), its full path in currentPath; false when that would not fit.
    bool takeEntry(const package::Entry*& entry);
    // A message box, after the front end was told, so that its progress line names the file
    // the box is about.
    int box(const char* text, const char* caption, unsigned buttons);
    // Shows `format` with `path` (currentPath by default) in an error box.
    void report(const char* format, const char* path = nullptr);
    // Drops the file in progress and reports (nothing when `format` is null).
    Outcome fail(const char* format, const char* path = nullptr);

    const package::Index& index;
    package::ByteSource& bytes;
    HWND hwnd;
    char gamePath[run_paths::kPathCapacity] = {};
    char currentPath[run_paths::kPathCapacity] = {};
    std::uint32_t count = 0;  // entries of the current pass begun
    bool removal = false;  // the entry of currentPath is of the removal kind
    bool noCrcCheck = false;
    bool noSizeCheck = false;
    // Which entries of this run verification found already patched (the new file's size and
    // stored CRC).
    EntryMarks alreadyNew;
    // Of those, the ones whose new file is a missing game file's temporary file, left by an
    // interrupted replacement: the patch pass gives it the game file's name, once changes are
    // allowed.
    EntryMarks leftovers;
    // For each entry of several old versions, what verification chose to write it from.
    VariantChoices choices;
    // Entries the patch pass refuses: their file is the source of an entry it could not write,
    // whose content a removal or replacement would lose; or every entry from here on, when
    // the memory for a mark could not be had.
    EntryMarks keptSources;
    bool keepEveryLater = false;
    // The entry `entry` was not written: if it reads a source, the later entry that removes or
    // replaces that source is marked in keptSources.
    void keepSourceOf(std::uint32_t entry);
    bool keptAsSource(std::uint32_t entry) const { return keepEveryLater || keptSources.has(entry); }
    StepLimits limits;
    SourceFactory makeSource = makeContentSource;
    // False: the box is not shown, and it answers No (or OK).
    bool (*beforeBox)(void* context) = nullptr;
    void* beforeBoxContext = nullptr;
    // Asked before the patch pass first changes the game folder (a folder made, a game file
    // replaced or removed): refused stops the run with nothing changed; not yet holds the
    // change back to a later step, where it is asked again.
    Changes (*beforeChanges)(void* context) = nullptr;
    void* beforeChangesContext = nullptr;
    bool changesAllowed = false;
    bool changesRefused = false;
    // A write failed because the disk is full: told once, and the run stops.
    bool diskFull = false;
    // Whether the patch pass may change the game folder now (asks beforeChanges until it
    // allows or refuses); false also while it answers not yet.
    bool mayChange();
    FileWork file;
    // Where the temporary files go, and the temporary folders to remove as the run ends.
    TempFolders temps;
    // The folders a removal leaves in place.
    NewFolders newFolders;
};
