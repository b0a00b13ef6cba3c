// PatchPass: the missing folders made, the temporary file made, the entry's content written
// into it, its CRC-32 compared where the entry stores one, and the game file replaced; a
// folder entry's folder made; a removal's file removed with the folders it empties, but for
// those of the new version.
#include "run/patch_pass.h"

#include <cstring>

#include "format/package_names.h"
#include "io/folders.h"
#include "run/folder_steps.h"
#include "run/leftover_replacement.h"

bool PatchPass::endStep() {
    if (diskFull) return false;
    if (renames.empty()) return true;
    if (!run.mayChange()) {
        // Not yet: the files wait, open, for a later step's end.
        if (!run.changesRefused) return true;
        renames.drop();
        return false;
    }
    renames.commit(&PatchPass::keeps, &PatchPass::renameFailed, this);
    return !diskFull;
}

Outcome PatchPass::begin() {
    const package::Entry* entry = nullptr;
    const bool pathFits = run.takeEntry(entry);
    if (pathFits && waitsForChanges(*entry)) return Outcome::endStep;
    // The entry counts as handled whatever happens to its file.
    const std::uint32_t handled = run.nextEntry();
    if (!pathFits) return fail(Fault::pathTooLong);
    // Verification found the new file there: it stays as it is.
    if (run.alreadyNew.has(handled)) return run.leftovers.has(handled) ? completeLeftover(*entry) : Outcome::goOn;
    if (run.choices.leaves(handled)) {
        // What an interrupted run wrote of its new content is no game file: it goes (anything
        // else at that name is left alone, as ever), and its temporary folder with it.
        run.temps.temporaryOf(run.currentPath, run.file.tempPath);
        platform::removeLeftover(run.file.tempPath);
        return fail(Fault::unknownVersionKept);
    }
    folder_steps::Named named;
    if (entry->isRemoval()) {
        // Removals are rare and go in their place: the files before them are renamed first.
        if (!endStep() || !run.mayChange()) return fail(Fault::none);
        if (keptAsSource(handled)) return fail(Fault::sourceKept);
        const Fault fault = folder_steps::removeWithFolders(run.currentPath, std::strlen(run.gamePath),
                                                            &PatchPass::keepsFolder, this, named);
        return fault != Fault::none ? fail(fault, named) : Outcome::goOn;
    }
    if (keptAsSource(handled)) return fail(Fault::sourceNotReplaced);
    if (!foldersMayBeMade(*entry)) return fail(Fault::none);
    if (entry->isFolder()) {
        // The folder and those above it, made as a new file's folders are; nothing is written.
        const Fault fault = folder_steps::makeFolder(run.currentPath, std::strlen(run.gamePath), named);
        return fault != Fault::none ? fail(fault, named) : Outcome::goOn;
    }
    if (const Fault fault = folder_steps::makeForWriting(run.currentPath, std::strlen(run.gamePath), named);
        fault != Fault::none)
        return fail(fault, named);

    FileWork& file = run.file;
    TempFolders::Named tempNamed;
    if (const Fault fault = run.temps.prepare(run.index, handled, run.currentPath, tempNamed); fault != Fault::none)
        return fail(fault, tempNamed);
    run.temps.temporaryOf(run.currentPath, file.tempPath);
    // The temporary file is made first: usually nothing is there, and a lookup of a missing
    // name is the costly kind (Wine scans the whole folder for another case of it). Only when
    // that fails is the path looked at: what an interrupted earlier run left behind is never a
    // game file and goes; anything else there is named and left alone.
    if (file.temp.createNew(file.tempPath)) {
        file.tempCreated = true;
    } else if (!platform::removeLeftover(file.tempPath)) {
        return fail(Fault::tempInTheWay, file.tempPath);
    }
    if (!file.chunk.resize(run.limits.chunkBytes)) return fail(Fault::noMemory);
    // What the copies read: the entry's own old file, or its source, which stays as it is.
    std::memcpy(readFrom, run.currentPath, sizeof readFrom);
    if (entry->hasSource() && !run_paths::join(run.gamePath, run.index.sourceName(handled), readFrom))
        return fail(Fault::pathTooLong, readFrom);
    OldFile* old = nullptr;
    if (entry->hasSource() || !entry->isNewFile()) {
        if (!file.game.openRead(readFrom)) return fail(Fault::cannotOpen, readFrom);
        std::uint64_t size = 0;
        if (!file.game.size(size)) return fail(Fault::cannotRead, readFrom);
        file.old.setSize(size);
        old = &file.old;
    }
    file.source = makeSource(*entry, run.index.bytes(*entry, run.bytes), old);
    if (!file.source) return fail(Fault::noMemory);
    file.source->setWritten(&file.written);
    // After a leftover went, the same checks as ever come before the creation's own failure.
    if (!file.tempCreated) {
        if (!file.temp.createNew(file.tempPath)) return failWrite(file.temp.outOfRoom());
        file.tempCreated = true;
    }
    file.start(entry->newSize);
    return Outcome::goOn;
}

bool PatchPass::waitsForChanges(const package::Entry& entry) {
    // The finished files go first, as soon as the answer lets them (it may have come between
    // two steps, with the group full).
    if (renames.full()) return endStep() && renames.full();
    const bool leftover = run.leftovers.has(run.count);
    if (!run.asksChanges || run.changesAllowed || run.changesRefused || (run.alreadyNew.has(run.count) && !leftover))
        return false;
    if (!entry.isRemoval() && !leftover && foldersMayBeMade(entry)) return false;
    return !run.mayChange() && !run.changesRefused;
}

bool PatchPass::foldersMayBeMade(const package::Entry& entry) {
    // Looked at first only while changes may still be refused.
    if (!run.asksChanges || run.changesAllowed) return true;
    return !folder_steps::foldersMissing(run.currentPath, std::strlen(run.gamePath), entry.isFolder()) ||
           run.mayChange();
}

bool PatchPass::keepsFolder(void* context, const char* folder) {
    RunState& run = static_cast<PatchPass*>(context)->run;
    const std::size_t root = std::strlen(run.gamePath);
    return run.newFolders.has(run.index, folder + root, std::strlen(folder) - root);
}

Outcome PatchPass::next(std::uint64_t& spent) {
    FileWork& file = run.file;
    if (!file.open) {
        const Outcome begun = begin();
        if (begun != Outcome::goOn || !file.open) return begun;
    }
    std::size_t produced = 0;
    const ContentSource::Status status = file.source->next(file.chunk.data(), file.chunk.size(), produced);
    if (status == ContentSource::Status::cannotRead) return fail(Fault::cannotRead, readFrom);
    if (status == ContentSource::Status::noMemory) return fail(Fault::noMemory);
    // A source that overruns the new size, or stalls, breaks its entry.
    if (status == ContentSource::Status::damaged || produced > file.chunk.size() ||
        produced > file.length - file.done || (status == ContentSource::Status::more && produced == 0))
        return fail(Fault::damagedEntry);
    if (!file.temp.write(file.chunk.data(), produced)) return failWrite(file.temp.outOfRoom());
    file.passed(file.chunk.data(), produced);
    spent += produced;
    if (status == ContentSource::Status::more) return Outcome::goOn;
    if (file.done != file.length) return fail(Fault::damagedEntry);
    return finish();
}

Outcome PatchPass::finish() {
    FileWork& file = run.file;
    std::uint32_t expected = 0;
    // A stored CRC that the written bytes miss: the game file is kept as it is.
    if (file.source->storedCrc(expected) && expected != file.crc) return fail(Fault::resultCrcDiffers);
    // Flushed with the step's other files before it replaces the game file, so that a power
    // loss leaves one or the other.
    // The replaced file's access list comes through the handle it was read by, unless the
    // entry read another file: then by its name.
    const bool readItsOwn = file.game.isOpen() && std::strcmp(readFrom, run.currentPath) == 0;
    if (!file.temp.takeOwnershipOf(run.currentPath, readItsOwn ? &file.game : nullptr))
        return fail(Fault::cannotWrite);
    file.source.reset();
    file.game.close();
    if (!renames.add(file, run.currentPath, run.count - 1)) return fail(Fault::noMemory);
    file.open = false;
    if (renames.full() && !endStep()) return fail(Fault::none);
    return Outcome::goOn;
}

Outcome PatchPass::completeLeftover(const package::Entry& entry) {
    if (!run.mayChange()) return fail(Fault::none);
    return leftover_replacement::complete(run, entry) ? Outcome::goOn : fail(Fault::cannotWrite);
}

Outcome PatchPass::failWrite(bool outOfRoom) {
    if (!outOfRoom) return fail(Fault::cannotWrite);
    // The finished files go first: they need no more room. Refused changes say nothing; files
    // still waiting for leave (the package check not yet over) are not dropped for the stop.
    if (endStep()) {
        if (renames.empty()) {
            stopForFullDisk(run.currentPath);
        } else {
            fullDiskWaits = true;
            std::memcpy(fullDiskAt, run.currentPath, sizeof fullDiskAt);  // same capacity, terminated
        }
    }
    return run.fail(Fault::none);
}

bool PatchPass::endAfterFullDisk() {
    if (!run.mayChange() && !run.changesRefused) return false;
    fullDiskWaits = false;
    if (endStep()) stopForFullDisk(fullDiskAt);
    return true;
}

void PatchPass::stopForFullDisk(const char* path, const char* file) {
    if (diskFull) return;
    diskFull = true;
    run.report(Fault::diskFull, path, file);
}

void PatchPass::countFailure(const char* file) {
    ++failed;
    run.entryFailed(file);
}

void PatchPass::keepSourceOf(std::uint32_t entry) {
    if (entry >= run.index.entryCount() || !run.index.entry(entry).hasSource()) return;
    const char* source = run.index.sourceName(entry);
    for (std::uint32_t later = entry + 1; later < run.index.entryCount(); ++later) {
        if (!package::sameName(run.index.name(later), source)) continue;
        if (!keptSources.set(later, run.index.entryCount())) keepEveryLater = true;
        return;  // names are distinct: one entry at most
    }
}

bool PatchPass::keeps(void* context, std::uint32_t entry) {
    return static_cast<PatchPass*>(context)->keptAsSource(entry);
}

void PatchPass::renameFailed(void* context, const char* path, std::uint32_t entry, Fault why) {
    PatchPass& pass = *static_cast<PatchPass*>(context);
    RunState& run = pass.run;
    pass.keepSourceOf(entry);
    // The events name the finished file, not the one in progress.
    if (why == Fault::diskFull) {
        pass.stopForFullDisk(path, path);
    } else {
        run.report(why, path, path);
        pass.countFailure(path);
    }
}
