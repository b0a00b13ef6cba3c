// TempFolders: the run's choice of temporary places, the temporary folders made, found,
// probed and removed.
#include "run/temp_folders.h"

#include <cstdio>
#include <cstring>

#include "format/win1251.h"
#include "io/folders.h"
#include "io/stream_file.h"
#include "run/run_events.h"

namespace {

// Whether any folder on the way of `name` is called `.~pt`, in any letter case.
bool hasTempFolderOnWay(const char* name) {
    const std::size_t suffix = sizeof package::kTempSuffix - 1;
    const char* start = name;
    for (const char* at = name;; ++at) {
        if (*at != '\\' && *at != '\0') continue;
        if (*at == '\0') return false;  // the last name is the file's own
        if (static_cast<std::size_t>(at - start) == suffix &&
            win1251::equalIgnoringCase(start, package::kTempSuffix, suffix))
            return true;
        start = at + 1;
    }
}

void name(const char* path, TempFolders::Named& named) {
    std::snprintf(named, sizeof named, "%s", path);
}

// The length of the folder part of `name` (before its last backslash).
std::size_t folderLength(const char* name) {
    const char* slash = std::strrchr(name, '\\');
    return slash ? static_cast<std::size_t>(slash - name) : 0;
}

enum class Made { made, found, inTheWay, failed };

// A temporary folder, or what stands at its name: the folder made or found, a leftover file
// there removed first.
Made makeOrFind(const char* folder) {
    platform::MadeFolder result = platform::makeFolder(folder);
    // A file of that name: a stopped older run's probe; only a writable plain file goes.
    if (result == platform::MadeFolder::notAFolder && platform::removeLeftover(folder))
        result = platform::makeFolder(folder);
    switch (result) {
    case platform::MadeFolder::made:
        return Made::made;
    case platform::MadeFolder::found:
        return Made::found;
    case platform::MadeFolder::failed:
        return Made::failed;
    default:
        // A link, junction or read-only file: nothing goes through it or removes it.
        return Made::inTheWay;
    }
}

}  // namespace

void TempFolders::decide(const package::Index& index) {
    used_ = true;
    for (std::uint32_t i = 0; i < index.entryCount(); ++i)
        if (hasTempFolderOnWay(index.name(i)) || (index.entry(i).hasSource() && hasTempFolderOnWay(index.sourceName(i))))
            used_ = false;
}

bool TempFolders::keep(const package::Index& index, std::uint32_t entry) {
    if (count_ > 0) {
        std::uint32_t last = 0;
        std::memcpy(&last, kept_.data() + (count_ - 1) * sizeof last, sizeof last);
        const char* a = index.name(last);
        const char* b = index.name(entry);
        const std::size_t length = folderLength(a);
        if (length == folderLength(b) && std::memcmp(a, b, length) == 0) return true;
    }
    // Never full: verification and the patch pass keep one each for an entry at most, and the
    // list is emptied as each run ends.
    const std::size_t capacity = 2 * std::size_t{index.entryCount()};
    if (count_ == capacity) return true;
    if (kept_.size() == 0 && !kept_.resize(capacity * sizeof entry)) return false;
    std::memcpy(kept_.data() + count_ * sizeof entry, &entry, sizeof entry);
    ++count_;
    return true;
}

Fault TempFolders::lookForLeft(const package::Index& index, std::uint32_t entry, const char* path,
                                     Named& named) {
    if (!used_) return Fault::none;
    char folder[run_paths::kPathCapacity];
    char temp[run_paths::kTempPathCapacity];
    run_paths::folderOf(path, folder);
    if (anyLooked_ && std::strcmp(folder, looked_) == 0) return Fault::none;
    std::memcpy(looked_, folder, sizeof folder);
    anyLooked_ = true;
    if (!run_paths::tempFolderOf(folder, temp)) return Fault::none;
    // A folder stands there (on POSIX maybe another non-file, which the removal leaves).
    if (platform::probeForWriting(temp) != platform::PathKind::notAFile) return Fault::none;
    if (keep(index, entry)) return Fault::none;
    name(path, named);
    return Fault::noMemory;
}

Fault TempFolders::probe(const char* folder, std::size_t rootLength, Named& named) {
    char temp[run_paths::kTempPathCapacity];
    const bool inFolder = used_ && run_paths::tempFolderOf(folder, temp);
    bool made = false;
    if (inFolder) {
        const Made result = makeOrFind(temp);
        if (result == Made::inTheWay) {
            name(temp, named);
            return Fault::tempInTheWay;
        }
        // A folder that takes no new folder takes no temporary file either.
        if (result == Made::failed) {
            name(folder, named);
            return Fault::cannotCreateInFolder;
        }
        made = result == Made::made;
    }
    char probeFile[run_paths::kTempPathCapacity];
    run_paths::folderProbe(folder, inFolder ? temp : nullptr, probeFile);
    platform::StreamFile created;
    // A probe that a killed run left goes first (only a writable file is removed).
    const bool probed =
        created.createNew(probeFile) || (platform::removeLeftover(probeFile) && created.createNew(probeFile));
    created.close();
    if (probed) platform::removeFile(probeFile);
    // Verification leaves the folder as it found it; one found there is kept by lookForLeft.
    std::size_t at = 0;
    if (made) platform::removeEmptyFolder(temp, rootLength, at);
    if (probed) return Fault::none;
    name(folder, named);
    return Fault::cannotCreateInFolder;
}

Fault TempFolders::prepare(const package::Index& index, std::uint32_t entry, const char* path, Named& named) {
    char temp[run_paths::kTempPathCapacity];
    if (!used_ || !run_paths::inTempFolder(path, temp)) return Fault::none;
    char folder[run_paths::kPathCapacity];
    run_paths::folderOf(path, folder);
    if (anyPrepared_ && std::strcmp(folder, prepared_) == 0) return Fault::none;
    run_paths::tempFolderOf(folder, temp);
    // Kept before it is made, so that no folder made is ever forgotten.
    if (!keep(index, entry)) {
        name(path, named);
        return Fault::noMemory;
    }
    const Made result = makeOrFind(temp);
    if (result == Made::inTheWay || result == Made::failed) {
        // The temporary file cannot be made: told as its own creation failing would be.
        name(result == Made::inTheWay ? temp : path, named);
        return result == Made::inTheWay ? Fault::tempInTheWay : Fault::cannotWrite;
    }
    std::memcpy(prepared_, folder, sizeof folder);
    anyPrepared_ = true;
    return Fault::none;
}

void TempFolders::removeEmpty(const char* gamePath, const package::Index& index) {
    const std::size_t rootLength = std::strlen(gamePath);
    for (std::size_t i = 0; i < count_; ++i) {
        std::uint32_t entry = 0;
        std::memcpy(&entry, kept_.data() + i * sizeof entry, sizeof entry);
        char path[run_paths::kPathCapacity];
        char folder[run_paths::kPathCapacity];
        char temp[run_paths::kTempPathCapacity];
        run_paths::join(gamePath, index.name(entry), path);
        run_paths::folderOf(path, folder);
        if (!run_paths::tempFolderOf(folder, temp)) continue;
        // Not empty, gone already, or not removable: it stays, and the next run reuses it.
        std::size_t at = 0;
        platform::removeEmptyFolder(temp, rootLength, at);
    }
    count_ = 0;
    anyLooked_ = false;
    anyPrepared_ = false;
}
