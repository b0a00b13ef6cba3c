// The verification pass: each entry's game file read whole in chunks, its size and CRC-32
// compared with the entry's (a removal's file as a diff entry's; then the other old file that
// a source-delta entry reads, against the size and CRC-32 it gives for it), the questions
// asked, and the folders on each path looked at, before any game file is written.
#pragma once

#include <cstdint>

#include "run/run_state.h"

// Where verification is with the entry in progress.
enum class FilePhase : unsigned char {
    entryDue,          // no file open: the next entry begins
    sourceDue,         // the entry's own file passed: its source begins
    readingOld,        // its own game file, which must be the old version (or be asked about)
    readingMaybeNew,   // its own file, of the new size: new already, or else checked at its end
    readingMaybeNewLocked,  // the same, but it could not be opened for writing: refused then
    readingLeftover,   // an interrupted replacement's temporary file, read for the missing file
    readingSource,     // the entry's source, which is only read
    variantAsked,      // a file of several old versions matched none: the answer picks its content
};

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
    // The open file of `size` bytes, in its reading phase, is read from its start; one that
    // must be the old version is checked for writing (`writable`) and asked about its size.
    Outcome startReading(std::uint64_t size, bool writable);
    // The size and CRC-32 the open file is compared with: the entry's old file's, or its
    // source's.
    std::uint32_t expectedSize() const {
        return phase == FilePhase::readingSource ? entry->sourceSize : entry->origSize;
    }
    std::uint32_t expectedCrc() const {
        return phase == FilePhase::readingSource ? entry->sourceCrc : entry->origCrc;
    }
    // The size question is due for the open file (one of 4 GiB or more never has a 32-bit size).
    bool sizeQuestionDue() const {
        return !noSizeCheck && run.file.length != expectedSize() && sizeQuestionFor(run.file.length);
    }
    // The entry's own file passed: its source is due if it has one; else, or once the source
    // passed too, the entry is done.
    void fileDone();
    // The one place verification moves on to the next entry.
    void entryDone();
    // The questions for a file read whole; its step ends at a question.
    Outcome end();
    // The size question for the file in progress (a Yes waives it for the program's life); it
    // ends the step.
    Outcome askSize();
    // The game file can be replaced (or removed): it opened for writing, and its folder takes a
    // new file.
    Outcome canBeReplaced(bool writable);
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
    // The variant of a file asked about (variantAsked) if the CRC question is waived.
    std::uint32_t waivedChoice = 0;
    const package::Entry* entry = nullptr;
    FilePhase phase = FilePhase::entryDue;
    char checkedFolder[run_paths::kPathCapacity] = {};  // the last folder that took a new file
};
