// A replacement that an interrupted run left half done (older installers replaced a game
// file by moving it aside first): the game file is missing and its temporary file holds the
// new content, in its folder's temporary folder or, from an installer before those, beside
// it. Verification reads that file in the game file's place, and once its size and the
// entry's stored CRC show it whole, the patch pass gives it the game file's name.
#pragma once

#include "format/package.h"
#include "run/run_state.h"

namespace leftover_replacement {

// Opens the temporary file of the entry in progress for reading in place of its missing game
// file, when the entry stores the new CRC and that file is a writable one of the new size;
// false, with nothing open, otherwise.
bool openInstead(RunState& run, const package::Entry& entry);

// The patch pass, at the entry's turn (verification found the temporary file whole, and
// changes are allowed): the temporary file, found again as openInstead finds it, takes the
// game file's name.
bool complete(RunState& run, const package::Entry& entry);

}  // namespace leftover_replacement
