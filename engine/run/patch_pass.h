// The patch pass: each entry's new file written chunk by chunk from its content source into
// a temporary file in the folder's temporary folder (temp_folders.h; its missing folders made
// first), which then replaces it, the finished files of a step flushed together before their renames; a
// folder entry's folder made; a removal's file removed with the folders it leaves empty, but
// for those of the new version.
#pragma once

#include <cstdint>
#include <memory>

#include "decode/content_source.h"
#include "run/run_state.h"

using SourceFactory = std::unique_ptr<ContentSource> (*)(const package::Entry&, package::ByteSource&, OldFile*);

class PatchPass {
public:
    PatchPass(RunState& state, std::uint32_t& failures) : run(state), failed(failures) {}
    // Begins the next entry if no file is open, and writes one chunk of it.
    Outcome next(std::uint64_t& spent);
    // The step's finished files flushed and renamed; called as each step ends. False when
    // the changes were refused (the files dropped) or the disk was found full.
    bool endStep();
    // A file that was not written (the one in progress, or the finished `file`): counted, and
    // its event queued after its failure's.
    void countFailure(const char* file = nullptr);
    // The finished files dropped unrenamed, when the run stops.
    void drop() { renames.drop(); }
    // Finished files wait for their renames: changes are not yet allowed.
    bool holdsFiles() const { return !renames.empty(); }
    // A new run: no source kept, the disk not found full.
    void restart() {
        keptSources.clear();
        keepEveryLater = false;
        diskFull = false;
        fullDiskWaits = false;
    }
    // A write failed because the disk is full: told once, and the run stops.
    bool stoppedForFullDisk() const { return diskFull; }
    // The disk was found full while the step's finished files wait for leave to change the
    // folder: they are renamed once it comes, and the stop told then.
    bool waitsForLeaveAfterFullDisk() const { return fullDiskWaits; }
    // The leave has come (or was refused): the finished files renamed (or dropped), then the
    // full disk told. False while no answer has come yet.
    bool endAfterFullDisk();
    // Where each entry's content comes from; makeContentSource unless the front end says.
    void setSourceFactory(SourceFactory factory) { makeSource = factory; }

private:
    Outcome begin();
    // While changes are not yet allowed (nor refused), an entry that must change the folder
    // before its file is written (a removal, a folder to make), or finds the step's finished
    // files at their limit, waits for a later step: begun then from the start.
    bool waitsForChanges(const package::Entry& entry);
    // False when the entry's folders (a folder entry's own too) are missing and changes were
    // refused (or not yet allowed).
    bool foldersMayBeMade(const package::Entry& entry);
    // A removal's emptied folder stays when the new version has it.
    static bool keepsFolder(void* context, const char* folder);
    // The written file checked, made durable and moved over the game file.
    Outcome finish();
    // A file found new already whose new content waits under its temporary name (an
    // interrupted replacement) takes the game file's name.
    Outcome completeLeftover(const package::Entry& entry);
    // The step's finished files go first, so that the events keep the order of the entries.
    // Refused changes stop the run instead, without the entry's event.
    // The current entry's source, if any, is kept.
    Outcome fail(Fault fault, const char* path = nullptr) {
        keepSourceOf(run.count - 1);
        return run.fail(endStep() ? fault : Fault::none, path);
    }
    // A write of the current entry's temporary file that failed: a full disk stops the run,
    // anything else fails the entry.
    Outcome failWrite(bool outOfRoom);
    // Tells, once, that the disk is full at `path` (the line naming `file` when given); the
    // run stops at the end of the piece.
    void stopForFullDisk(const char* path, const char* file = nullptr);
    // The entry `entry` was not written: if it reads a source, the later entry that removes or
    // replaces that source is marked in keptSources.
    void keepSourceOf(std::uint32_t entry);
    bool keptAsSource(std::uint32_t entry) const { return keepEveryLater || keptSources.has(entry); }
    static bool keeps(void* context, std::uint32_t entry);
    static void renameFailed(void* context, const char* path, std::uint32_t entry, Fault why);

    RunState& run;
    std::uint32_t& failed;
    PendingRenames renames;
    // Entries the pass refuses: their file is the source of an entry it could not write, whose
    // content a removal or replacement would lose; or every entry from here on, when the
    // memory for a mark could not be had.
    EntryMarks keptSources;
    bool keepEveryLater = false;
    bool diskFull = false;
    bool fullDiskWaits = false;
    char fullDiskAt[run_paths::kPathCapacity] = {};  // the file the disk was found full at
    SourceFactory makeSource = makeContentSource;
    char readFrom[run_paths::kPathCapacity] = {};  // the file the entry's content reads
};
