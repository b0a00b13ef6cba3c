// PatchPass: the missing folders made, the temporary file made, the entry's content written
// into it, its CRC-32 compared where the entry stores one, and the game file replaced; a
// removal's file removed with the folders it empties.
#include "run/patch_pass.h"

#include <cstring>

#include "run/folder_steps.h"
#include "run/messages.h"

Outcome PatchPass::begin() {
    const package::Entry* entry = nullptr;
    const bool pathFits = run.takeEntry(entry);
    // The entry counts as handled whatever happens to its file.
    const std::uint32_t handled = run.count++;
    if (!pathFits) return run.fail(messages::kPathTooLong);
    // Verification found the new file there: it stays as it is.
    if (run.isAlreadyNew(handled)) return Outcome::goOn;
    folder_steps::Named named;
    if (entry->isRemoval()) {
        const char* fault = folder_steps::removeWithFolders(run.currentPath, std::strlen(run.gamePath), named);
        return fault ? run.fail(fault, named) : Outcome::goOn;
    }
    if (const char* fault = folder_steps::makeForWriting(run.currentPath, std::strlen(run.gamePath), named))
        return run.fail(fault, named);

    FileWork& file = run.file;
    run_paths::temporary(run.currentPath, file.tempPath);
    // The temporary file is made first: usually nothing is there, and a lookup of a missing
    // name is the costly kind (Wine scans the whole folder for another case of it). Only when
    // that fails is the path looked at: what an interrupted earlier run left behind is never a
    // game file and goes; anything else there is named and left alone.
    if (file.temp.createNew(file.tempPath)) {
        file.tempCreated = true;
    } else if (!platform::removeLeftover(file.tempPath)) {
        return run.fail(messages::kTempInTheWay, file.tempPath);
    }
    if (!file.chunk.resize(run.limits.chunkBytes)) return run.fail(messages::kNoMemory);
    OldFile* old = nullptr;
    if (!entry->isNewFile()) {
        if (!file.game.openRead(run.currentPath)) return run.fail(messages::kCannotOpen);
        std::uint64_t size = 0;
        if (!file.game.size(size)) return run.fail(messages::kCannotRead);
        file.old.setSize(size);
        old = &file.old;
    }
    file.source = run.makeSource(*entry, run.bytes, old);
    if (!file.source) return run.fail(messages::kNoMemory);
    // After a leftover went, the same checks as ever come before the creation's own failure.
    if (!file.tempCreated) {
        if (!file.temp.createNew(file.tempPath)) return run.fail(messages::kCannotWrite);
        file.tempCreated = true;
    }
    file.start(entry->newSize);
    return Outcome::goOn;
}

Outcome PatchPass::next(std::uint64_t& spent) {
    FileWork& file = run.file;
    if (!file.open) {
        const Outcome begun = begin();
        if (begun != Outcome::goOn || !file.open) return begun;
    }
    std::size_t produced = 0;
    const ContentSource::Status status = file.source->next(file.chunk.data(), file.chunk.size(), produced);
    if (status == ContentSource::Status::cannotRead) return run.fail(messages::kCannotRead);
    if (status == ContentSource::Status::noMemory) return run.fail(messages::kNoMemory);
    // A source that overruns the new size, or stalls, breaks its entry.
    if (status == ContentSource::Status::damaged || produced > file.chunk.size() ||
        produced > file.length - file.done || (status == ContentSource::Status::more && produced == 0))
        return run.fail(messages::kDamagedEntry);
    if (!file.temp.write(file.chunk.data(), produced)) return run.fail(messages::kCannotWrite);
    file.passed(file.chunk.data(), produced);
    spent += produced;
    if (status == ContentSource::Status::more) return Outcome::goOn;
    if (file.done != file.length) return run.fail(messages::kDamagedEntry);
    return finish();
}

Outcome PatchPass::finish() {
    FileWork& file = run.file;
    std::uint32_t expected = 0;
    // A stored CRC that the written bytes miss: the game file is kept as it is.
    if (file.source->storedCrc(expected) && expected != file.crc) return run.fail(messages::kResultCrcDiffers);
    // On the disk before it replaces the game file, so a power loss leaves one or the other.
    if (!file.temp.takeOwnershipOf(run.currentPath) || !file.temp.flush() || !file.temp.close())
        return run.fail(messages::kCannotWrite);
    file.source.reset();
    file.game.close();
    if (!platform::replaceDurably(file.tempPath, run.currentPath)) return run.fail(messages::kCannotWrite);
    file.tempCreated = false;
    file.open = false;
    return Outcome::goOn;
}
