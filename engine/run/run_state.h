// What the passes of one run share between steps: the package's index and bytes, the phase,
// the game folder and the entry being handled, the file in progress, which entries
// verification found new already, the leave to change the folder, the temporary folders; and
// the events a step tells its caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decode/content_source.h"
#include "format/package.h"
#include "io/platform.h"
#include "run/file_work.h"
#include "run/new_folders.h"
#include "run/run_events.h"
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
// (at a question, or at a change that waits for leave), or a failure (its event queued).
enum class Outcome { goOn, endStep, failed };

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

struct RunState {
    RunState(const package::Index& validated, package::ByteSource& source) : index(validated), bytes(source) {}

    // The entry `count` (of several old versions: the variant verification chose, once it
    // chose one), its full path in currentPath; false when that would not fit.
    bool takeEntry(const package::Entry*& entry);
    // A failure's event: `fault` at `path` (currentPath by default). With `finished` the line
    // shown with it names that finished file instead of the one in progress.
    void report(Fault fault, const char* path = nullptr, const char* finished = nullptr);
    // Drops the file in progress and reports (nothing when `fault` is none).
    Outcome fail(Fault fault, const char* path = nullptr);
    // A question's event; the step ends with it.
    RunEvent& ask(Question question);
    // The patch pass left its entry (or the `finished` file) as it was.
    void entryFailed(const char* finished = nullptr);

    const package::Index& index;
    package::ByteSource& bytes;
    RunPhase phase = RunPhase::idle;
    EventQueue events;
    // The question that ended the last step, until it is answered.
    bool questionOpen = false;
    Question openQuestion = Question::sizeDiffers;
    // How far the package's own check is, while the progress line names no file yet; -1
    // once an entry was taken.
    int packagePercent = -1;
    char gamePath[run_paths::kPathCapacity] = {};
    char currentPath[run_paths::kPathCapacity] = {};
    std::uint32_t count = 0;  // entries of the current pass begun
    // The entry cursor: on to the next entry (its number before returned), or back to the first.
    std::uint32_t nextEntry() { return count++; }
    void rewind() { count = 0; }
    bool removal = false;  // the entry of currentPath is of the removal kind
    // Which entries of this run verification found already patched (the new file's size and
    // stored CRC).
    EntryMarks alreadyNew;
    // Of those, the ones whose new file is a missing game file's temporary file, left by an
    // interrupted replacement: the patch pass gives it the game file's name, once changes are
    // allowed.
    EntryMarks leftovers;
    // For each entry of several old versions, what verification chose to write it from.
    VariantChoices choices;
    StepLimits limits;
    // Whether a change of the game folder (a folder made, a game file replaced or removed)
    // waits for the caller's leave (RunCore::permit); when not, it is allowed.
    bool asksChanges = false;
    bool changesAllowed = false;
    bool changesRefused = false;
    // A change found no answer yet: the step tells the caller.
    bool changesWanted = false;
    // Whether the patch pass may change the game folder now; false also while the answer is
    // still to come (changesWanted is set then).
    bool mayChange();
    FileWork file;
    // Where the temporary files go, and the temporary folders to remove as the run ends.
    TempFolders temps;
    // The folders a removal leaves in place.
    NewFolders newFolders;
};
