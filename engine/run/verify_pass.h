// The verification pass: each entry's game file read whole in chunks, its size and CRC-32
// compared with the entry's (a removal's file as a diff entry's; then the other old file that
// a source-delta entry reads, against the size and CRC-32 it gives for it), the questions
// asked, and the folders on each path looked at, before any game file is written.
#pragma once

#include <cstdint>

#include "run/run_state.h"

class VerifyPass {
public:
    explicit VerifyPass(RunState& state) : run(state) {}
    // Begins the next entry (or the current entry's source) if no file is open, and reads one
    // chunk of it.
    Outcome next(std::uint64_t& spent);
    // A new run: every folder and entry is looked at again, the CRC question asked again.
    void restart();
    // Whether a Yes waived the size question (for the object's life) or the CRC question (for
    // the run).
    bool waivesSize() const { return noSizeCheck; }
    bool waivesCrc() const { return noCrcCheck; }
    // The answer to the question that ended the last step: `failed` stops the run.
    Outcome answer(Question question, bool yes);

private:
    Outcome begin();
    // The source of the current entry, once its own file passed.
    Outcome beginSource();
    // The open file of `size` bytes is to be compared with `expected` bytes and `crc`.
    Outcome startReading(std::uint64_t size, std::uint32_t expected, std::uint32_t crc);
    // The entry's own file passed: its source is due if it has one; else, or once the source
    // passed too, the entry is done.
    void fileDone();
    // The questions for a file read whole; its step ends at a question.
    Outcome end();
    // The size question for the file in progress (a Yes waives it for the program's life); it
    // ends the step.
    Outcome askSize();
    // The game file can be replaced (or removed): it opened for writing, and its folder takes a
    // new file.
    Outcome canBeReplaced();
    // The temporary file can be made for the current file's folder: TempFolders::probe, once
    // for each folder in a row; a failure names the folder or what stands in the way.
    Outcome folderTakesNewFile();
    // Entries of several old versions (verify_variants.cpp): the game file is missing; the
    // file read whole matches a variant, or none (the replacement or the CRC question); the
    // size question is due for a file of `size` bytes.
    Outcome variantFileMissing();
    Outcome chooseVariant(std::uint64_t size, std::uint32_t crc);
    bool sizeQuestionFor(std::uint64_t size) const;
    // The variant (or the whole content, or none) the file is written from; the file is done.
    Outcome variantChosen(std::uint32_t choice);
    // The answer to the question chooseVariant asked.
    Outcome variantAnswer(Question question, bool yes);

    RunState& run;
    bool noSizeCheck = false;
    bool noCrcCheck = false;
    // chooseVariant asked about the file, and `waivedChoice` is its variant if the CRC
    // question is waived.
    bool variantAsked = false;
    std::uint32_t waivedChoice = 0;
    const package::Entry* entry = nullptr;
    bool mayBeNew = false;  // the file has the new size and the entry stores the new CRC
    bool sizeQuestionDue = false;  // asked once the file is known not to be new already
    bool fileWritable = false;  // the open game file opened for writing too
    char checkedFolder[run_paths::kPathCapacity] = {};  // the last folder that took a new file
    bool fromLeftover = false;  // the missing game file's temporary file is read in its place
    bool sourceDue = false;  // the entry's own file passed; its source comes next
    bool readingSource = false;  // the open file is the entry's source
    std::uint32_t expectedSize = 0;  // of the open file: origSize, or the source's size
    std::uint32_t expectedCrc = 0;
};
