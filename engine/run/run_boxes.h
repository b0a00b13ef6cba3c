// The installer's message box for each event of a run that shows one: its Windows-1251 text,
// caption and buttons. Both front ends show these (the installer as boxes, orvpatch apply on
// the terminal); the engine itself shows none.
#pragma once

#include <cstddef>

#include "run/run_events.h"

namespace run_boxes {

struct Box {
    char text[512];
    const char* caption;
    unsigned buttons;
};

// The text of `fault` naming `path`, in `out`; false for Fault::none and for packageDamaged,
// whose text the front end gives.
bool formatFault(Fault fault, const char* path, char* out, std::size_t capacity);

// The box of a question, failure or entryFailed event; false for the other kinds, which show
// none. `damaged` is the front end's text for Fault::packageDamaged.
bool boxOf(const RunEvent& event, const char* damaged, Box& box);

}  // namespace run_boxes
