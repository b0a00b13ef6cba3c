// The temporary folders of a run: a game file's new content is written to `.~pt\<name>` in
// its own folder (a name created among a handful, where Windows and Wine look up a missing
// name in a large folder by reading all of it), then renamed onto the game file, one move on
// one volume. Whether the run uses them, the folders it made or found, and their removal,
// when empty, as the run ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/package.h"
#include "run/run_events.h"
#include "run/run_paths.h"
#include "run/work_buffer.h"

class TempFolders {
public:
    // Names of a temporary folder's length, for the messages.
    using Named = char[run_paths::kTempPathCapacity];

    // Decided once from the validated index: a package with a folder named `.~pt` (in any
    // letter case) on any entry's or source's way keeps every temporary file beside its game
    // file, as before, so that no temporary folder is one of the game's.
    void decide(const package::Index& index);
    bool used() const { return used_; }
    // Where the new content of the game file `path` is written.
    void temporaryOf(const char* path, char (&out)[run_paths::kTempPathCapacity]) const {
        run_paths::temporary(path, used_, out);
    }

    // Verification, for the file `path` of entry `entry` (its folders checked): a temporary
    // folder that a stopped run left in its folder is kept for removal at the end, even where
    // nothing is written (looked at once for each folder in a row). Fault::none, or the
    // fault when its memory cannot be had.
    Fault lookForLeft(const package::Index& index, std::uint32_t entry, const char* path, Named& named);
    // Verification: the temporary file of a file in `folder`, which is there, can be made:
    // the temporary folder made (or found) and a file made and removed in it, then what the
    // probe made removed; without temporary folders, the file made and removed in `folder`.
    // Fault::none when so, else the fault with `named` the path concerned.
    Fault probe(const char* folder, std::size_t rootLength, Named& named);
    // The patch pass, before the temporary file of entry `entry` at `path` is made: its
    // temporary folder made or found, kept for the end (once for each folder in a row).
    // Fault::none when ready, else the fault with `named` the path concerned.
    Fault prepare(const package::Index& index, std::uint32_t entry, const char* path, Named& named);
    // The run ends: every kept folder removed if it is empty (one that still holds anything,
    // or cannot go, stays for the next run to reuse).
    void removeEmpty(const char* gamePath, const package::Index& index);

private:
    // The temporary folder of entry `entry`'s file kept; false when the memory is missing.
    bool keep(const package::Index& index, std::uint32_t entry);

    bool used_ = true;
    // Entries whose folder's temporary folder is kept; at most one a pass for each entry.
    WorkBuffer kept_{0};
    std::size_t count_ = 0;
    // The last folder looked at by verification, and whose temporary folder the patch pass
    // made ready.
    char looked_[run_paths::kPathCapacity] = {};
    bool anyLooked_ = false;
    char prepared_[run_paths::kPathCapacity] = {};
    bool anyPrepared_ = false;
};
