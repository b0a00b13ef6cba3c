// A replacement that an interrupted run left half done (older installers replaced a game
// file by moving it aside first): the game file is missing and its temporary file holds the
// new content, in its folder's temporary folder or, from an installer before those, beside
// it. Verification reads that file in the game file's place, and once its size and the
// entry's stored CRC show it whole, gives it the game file's name.
#pragma once

#include "format/package.h"
#include "run/run_state.h"

namespace leftover_replacement {

// Opens the temporary file of the entry in progress for reading in place of its missing game
// file, when the entry stores the new CRC and that file is a writable one of the new size;
// false, with nothing open, otherwise.
bool openInstead(RunState& run, const package::Entry& entry);

// Renames the verified temporary file, already closed, to the game file's name.
bool complete(RunState& run);

}  // namespace leftover_replacement
