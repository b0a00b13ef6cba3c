// The verification pass: each entry's game file read whole in chunks, its size and CRC-32
// compared with the entry's (a removal's file as a diff entry's), the questions asked, and
// the folders on each path looked at, before any game file is written.
#pragma once

#include <cstdint>

#include "run/run_state.h"

class VerifyPass {
public:
    explicit VerifyPass(RunState& state) : run(state) {}
    // Begins the next entry if no file is open, and reads one chunk of it.
    Outcome next(std::uint64_t& spent);

private:
    Outcome begin();
    // The questions for a file read whole; its step ends at a question.
    Outcome end();
    // The size question for the file in progress; a Yes waives it for the program's life.
    Outcome askSize();
    // The game file can be replaced (or removed): it opened for writing, and its folder takes a
    // new file.
    Outcome canBeReplaced();
    // The temporary file can be made in the current file's folder: a file made and removed
    // there, once for each folder in a row; a failure names the folder.
    Outcome folderTakesNewFile();

    RunState& run;
    const package::Entry* entry = nullptr;
    bool mayBeNew = false;  // the file has the new size and the entry stores the new CRC
    bool sizeQuestionDue = false;  // asked once the file is known not to be new already
    bool fileWritable = false;  // the open game file opened for writing too
    char checkedFolder[run_paths::kPathCapacity] = {};  // the last folder that took a new file
    bool fromLeftover = false;  // the missing game file's temporary file is read in its place
};
