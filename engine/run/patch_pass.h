// The patch pass: each entry's new file written chunk by chunk from its content source into
// a temporary file beside the game file (its missing folders made first), which then
// replaces it; a removal's file removed with the folders it leaves empty.
#pragma once

#include <cstdint>

#include "run/run_state.h"

class PatchPass {
public:
    explicit PatchPass(RunState& state) : run(state) {}
    // Begins the next entry if no file is open, and writes one chunk of it.
    Outcome next(std::uint64_t& spent);

private:
    Outcome begin();
    // The written file checked, made durable and moved over the game file.
    Outcome finish();

    RunState& run;
};
