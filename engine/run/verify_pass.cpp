// VerifyPass: a file per entry opened, checked for writing, read in chunks and compared (a
// removal's too, unless it is gone already), the folders on its way looked at; a file found
// new already is marked so that the patch pass leaves it. Whatever the patch pass will write
// is checked here first: the game file, and that its folder takes a new file.
#include "run/verify_pass.h"

#include <cstring>

#include "run/folder_steps.h"
#include "run/leftover_replacement.h"

void VerifyPass::restart() {
    noCrcCheck = false;
    checkedFolder[0] = '\0';
    phase = FilePhase::entryDue;
}

void VerifyPass::fileDone() {
    if (phase != FilePhase::readingSource && entry->hasSource()) {
        phase = FilePhase::sourceDue;
        return;
    }
    entryDone();
}

void VerifyPass::entryDone() {
    phase = FilePhase::entryDue;
    run.nextEntry();
}

Outcome VerifyPass::begin() {
    if (!run.takeEntry(entry)) return run.fail(Fault::pathTooLong);
    const char* path = run.currentPath;
    folder_steps::Named named;
    if (entry->isFolder()) {
        // Nothing to read: the folder is there or can be made, and no file stands in its way.
        if (const Fault fault = folder_steps::checkFolder(path, std::strlen(run.gamePath), named);
            fault != Fault::none)
            return run.fail(fault, named);
        entryDone();
        return Outcome::goOn;
    }
    if (entry->isRemoval()) {
        Fault fault = Fault::none;
        switch (folder_steps::checkRemoval(path, std::strlen(run.gamePath), named, fault)) {
        case folder_steps::RemovalCheck::gone:
            // Removed already, by an interrupted run or by the user: nothing to ask.
            entryDone();
            return Outcome::goOn;
        case folder_steps::RemovalCheck::refused:
            return run.fail(fault, named);
        case folder_steps::RemovalCheck::present:
            break;  // checked below as a diff entry's file
        }
    } else if (const Fault fault = folder_steps::checkForWriting(path, std::strlen(run.gamePath), named);
               fault != Fault::none) {
        return run.fail(fault, named);
    }
    TempFolders::Named left;
    if (const Fault fault = run.temps.lookForLeft(run.index, run.count, path, left); fault != Fault::none)
        return run.fail(fault, left);
    FileWork& file = run.file;
    const platform::PathKind kind = file.game.openChecked(path);
    if (kind == platform::PathKind::link) return run.fail(Fault::isLink);
    if (entry->isNewFile() && (!entry->checksPresentFile() || kind == platform::PathKind::missing)) {
        file.game.close();
        // Nothing to compare, but a file already there must take its replacement.
        if (kind == platform::PathKind::notWritable) return run.fail(Fault::cannotOpenForWriting);
        const Outcome writable = folderTakesNewFile();
        if (writable == Outcome::goOn) fileDone();
        return writable;
    }
    // A missing game file whose replacement an interrupted run left half done: its new
    // content, under the temporary name, is read in its place.
    bool leftover = false;
    if (!file.game.isOpen() && !(leftover = leftover_replacement::openInstead(run, *entry)))
        // A folder at its name is no missing file: nothing restores it.
        return entry->kind == package::kKindVariants && kind == platform::PathKind::missing ? variantFileMissing()
                                                                                             : run.fail(Fault::cannotOpen);
    std::uint64_t size = 0;
    if (!file.game.size(size)) return run.fail(Fault::cannotRead);
    // A file with the new size may be new already (an interrupted run finished it): its size
    // question, and whether it can be written, wait until its CRC shows whether it is.
    const bool writable = kind == platform::PathKind::writable;
    if (leftover)
        phase = FilePhase::readingLeftover;
    else if (size == entry->newSize && entry->hasNewCrc)
        phase = writable ? FilePhase::readingMaybeNew : FilePhase::readingMaybeNewLocked;
    else
        phase = FilePhase::readingOld;
    return startReading(size, writable);
}

Outcome VerifyPass::beginSource() {
    phase = FilePhase::readingSource;
    // The progress line and the messages name the source from here on.
    if (!run_paths::join(run.gamePath, run.index.sourceName(run.count), run.currentPath))
        return run.fail(Fault::pathTooLong);
    folder_steps::Named named;
    if (const Fault fault = folder_steps::checkForReading(run.currentPath, std::strlen(run.gamePath), named);
        fault != Fault::none)
        return run.fail(fault, named);
    FileWork& file = run.file;
    if (!file.game.openRead(run.currentPath)) return run.fail(Fault::cannotOpen);
    std::uint64_t size = 0;
    if (!file.game.size(size)) return run.fail(Fault::cannotRead);
    return startReading(size, false);
}

Outcome VerifyPass::startReading(std::uint64_t size, bool writable) {
    FileWork& file = run.file;
    if (!file.chunk.resize(run.limits.chunkBytes)) return run.fail(Fault::noMemory);
    file.start(size);
    switch (phase) {
    case FilePhase::readingOld: {
        // Checked before any question, so that no waiver is asked for a file that cannot change.
        const Outcome replaceable = canBeReplaced(writable);
        if (replaceable != Outcome::goOn) return replaceable;
        break;
    }
    case FilePhase::readingSource:
        break;  // only read
    default:
        return Outcome::goOn;  // its end decides
    }
    return sizeQuestionDue() ? askSize() : Outcome::goOn;
}

Outcome VerifyPass::canBeReplaced(bool writable) {
    if (!writable) return run.fail(Fault::cannotOpenForWriting);
    // A removal writes no temporary file; its folder's rights were looked at above.
    return entry->isRemoval() ? Outcome::goOn : folderTakesNewFile();
}

Outcome VerifyPass::folderTakesNewFile() {
    char folder[run_paths::kPathCapacity];
    run_paths::folderOf(run.currentPath, folder);
    if (std::strcmp(folder, checkedFolder) == 0) return Outcome::goOn;
    // A folder that is not there yet is made by the patch pass (whether it can be, was checked).
    if (platform::probeForWriting(folder) == platform::PathKind::missing) return Outcome::goOn;
    TempFolders::Named named;
    if (const Fault fault = run.temps.probe(folder, std::strlen(run.gamePath), named); fault != Fault::none)
        return run.fail(fault, named);
    std::memcpy(checkedFolder, folder, sizeof folder);
    return Outcome::goOn;
}

Outcome VerifyPass::askSize() {
    RunEvent& question = run.ask(Question::sizeDiffers);
    question.size = run.file.length;
    question.expectedSize = expectedSize();
    return Outcome::endStep;
}

Outcome VerifyPass::answer(Question question, bool yes) {
    if (phase == FilePhase::variantAsked) return variantAnswer(question, yes);
    if (!yes) return run.fail(Fault::none);
    switch (question) {
    case Question::sizeDiffers:
        noSizeCheck = true;
        break;
    case Question::crcDiffers:
        noCrcCheck = true;
        break;
    case Question::replaceUnknown:
        break;  // asked of variants only
    }
    return Outcome::goOn;
}

Outcome VerifyPass::next(std::uint64_t& spent) {
    FileWork& file = run.file;
    switch (phase) {
    case FilePhase::entryDue:
    case FilePhase::sourceDue: {
        const Outcome begun = phase == FilePhase::entryDue ? begin() : beginSource();
        if (begun != Outcome::goOn || !file.open) return begun;
        break;
    }
    default:
        break;  // a file is open
    }
    // A file read whole whose size question ended the last step: its CRC question now.
    if (file.done == file.length) return end();
    const std::uint64_t left = file.length - file.done;
    const std::size_t wanted = left < file.chunk.size() ? static_cast<std::size_t>(left) : file.chunk.size();
    std::size_t got = 0;
    if (!file.game.readAt(file.done, file.chunk.data(), wanted, got) || got != wanted)
        return run.fail(Fault::cannotRead);
    file.passed(file.chunk.data(), got);
    spent += got;
    if (file.done < file.length) return Outcome::goOn;
    return end();
}

Outcome VerifyPass::end() {
    const std::uint32_t crc = run.file.crc;
    const bool ofVariants = entry->hasVariants() && phase != FilePhase::readingSource;
    const bool isOld = ofVariants ? variants::find(run.index, run.count, run.file.length, crc) >= 0
                                  : run.file.length == expectedSize() && crc == expectedCrc();
    switch (phase) {
    case FilePhase::readingMaybeNew:
    case FilePhase::readingMaybeNewLocked:
    case FilePhase::readingLeftover: {
        // The new size and CRC, and not the old file's pair: patched already, nothing to ask,
        // and nothing will be written to it.
        if (crc == entry->newCrc && !isOld) {
            run.file.close();
            // Its name is given back by the patch pass: a later refusal leaves the folder as it is.
            if (!run.alreadyNew.set(run.count, run.index.entryCount()) ||
                (phase == FilePhase::readingLeftover && !run.leftovers.set(run.count, run.index.entryCount())))
                return run.fail(Fault::noMemory);
            entryDone();
            return Outcome::goOn;
        }
        // Not the new file after all: the game file is missing, as it was; one of several
        // versions may lack it, or the whole content restore it.
        if (phase == FilePhase::readingLeftover) {
            if (entry->kind != package::kKindVariants) return run.fail(Fault::cannotOpen);
            run.file.close();
            return variantFileMissing();
        }
        const Outcome replaceable = canBeReplaced(phase == FilePhase::readingMaybeNew);
        if (replaceable != Outcome::goOn) return replaceable;
        phase = FilePhase::readingOld;
        break;
    }
    case FilePhase::readingOld:
    case FilePhase::readingSource:
        break;
    case FilePhase::entryDue:
    case FilePhase::sourceDue:
    case FilePhase::variantAsked:
        return Outcome::goOn;  // no file is open
    }
    // The file stays open: its CRC question comes in the next step.
    if (sizeQuestionDue()) return askSize();
    run.file.close();
    if (ofVariants && entry->kind == package::kKindVariants) return chooseVariant(run.file.length, crc);
    const bool knownCrc = ofVariants ? variants::hasCrc(run.index, run.count, crc) : crc == expectedCrc();
    const std::uint32_t expected = expectedCrc();
    fileDone();
    if (noCrcCheck || knownCrc) return Outcome::goOn;
    RunEvent& question = run.ask(Question::crcDiffers);
    question.crc = crc;
    question.expectedCrc = expected;
    return Outcome::endStep;
}
