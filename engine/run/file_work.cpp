// FileWork: the file in progress, counted, checksummed and dropped cleanly; PendingRenames:
// a step's finished files flushed together and renamed in order.
#include "run/file_work.h"

#include <cstring>
#include <new>

#include "crc/crc32.h"
#include "io/platform.h"

void FileWork::passed(const unsigned char* data, std::size_t size) {
    crc = crc32Update(crc, data, size);
    done += size;
}

void FileWork::close() {
    source.reset();
    game.close();
    temp.close();
    if (tempCreated) platform::removeFile(tempPath);
    tempCreated = false;
    open = false;
}

int FileWork::percent() const {
    if (!open || !spansSteps || length == 0) return -1;
    // A file read whole whose question is still to come is not done: never 100.
    const std::uint64_t percent = done * 100 / length;
    return static_cast<int>(percent < 99 ? percent : 99);
}

bool PendingRenames::add(FileWork& work, const char* target, std::uint32_t entry) {
    if (!files_) files_.reset(new (std::nothrow) Pending[kCapacity]);
    if (!files_) return false;
    Pending& file = files_[count_++];
    file.temp.takeFrom(work.temp);
    std::memcpy(file.tempPath, work.tempPath, sizeof file.tempPath);
    std::memcpy(file.target, target, std::strlen(target) + 1);
    file.entry = entry;
    file.flushed = false;
    // The group owns the temporary file now: dropping the work leaves it.
    work.tempCreated = false;
    return true;
}

namespace {

// Both paths name files of one folder.
bool sameFolder(const char* a, const char* b) {
    const char* slashA = std::strrchr(a, '\\');
    const char* slashB = std::strrchr(b, '\\');
    return slashA && slashB && slashA - a == slashB - b && std::strncmp(a, b, static_cast<std::size_t>(slashA - a)) == 0;
}

}  // namespace

void PendingRenames::commit(Keeps keeps, Failed failed, void* context) {
    // All the data first, so that the disk takes it in one go.
    for (std::size_t i = 0; i < count_; ++i) files_[i].flushed = files_[i].temp.flush();
    std::size_t renamed = 0;
    std::size_t i = 0;
    for (; i < count_; ++i) {
        Pending& file = files_[i];
        // Asked at its turn: a file before it in the group may just have failed.
        Fault why = Fault::sourceNotReplaced;
        if (!keeps(context, file.entry)) {
            if (file.flushed && file.temp.closeOnto(file.tempPath, file.target)) {
                // Kept for the folder syncs below, in the order of the renames.
                if (renamed != i) std::memcpy(files_[renamed].target, file.target, sizeof file.target);
                ++renamed;
                continue;
            }
            why = file.temp.outOfRoom() ? Fault::diskFull : Fault::cannotWrite;
        }
        file.temp.close();
        platform::removeFile(file.tempPath);
        failed(context, file.target, file.entry, why);
        if (why == Fault::diskFull) break;
    }
    // After a full disk the rest stay old: the run stops there.
    for (++i; i < count_; ++i) {
        files_[i].temp.close();
        platform::removeFile(files_[i].tempPath);
    }
    // A folder after the last name renamed into it: once for a run of files in one folder.
    for (std::size_t k = 0; k < renamed; ++k)
        if (k + 1 == renamed || !sameFolder(files_[k].target, files_[k + 1].target)) platform::syncFolderOf(files_[k].target);
    count_ = 0;
}

void PendingRenames::drop() {
    for (std::size_t i = 0; i < count_; ++i) {
        files_[i].temp.close();
        platform::removeFile(files_[i].tempPath);
    }
    count_ = 0;
}
