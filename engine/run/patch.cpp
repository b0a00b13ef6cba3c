// PatchClass: construction, the step function check() with its budget, the verification
// pass CheckNextCRC and the patch pass PatchNext, both streamed chunk by chunk.
#include "run/patch.h"

#include <cstdio>
#include <cstring>

#include "crc/crc32_paths.h"
#include "run/messages.h"
#include "format/package.h"

namespace {

std::uint32_t crcUpdate(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    static const Crc32Path fastest = crc32FastestPath();
    return fastest(crc, data, length);
}

// A size as decimal digits, whatever its width.
struct Decimal {
    explicit Decimal(std::uint64_t value) {
        char* at = text + sizeof text - 1;
        *at = '\0';
        do {
            *--at = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        digits = at;
    }
    char text[24];
    const char* digits;
};

}  // namespace

PatchClass::PatchClass(HWND window, const package::Index& validated, package::ByteSource& bytes)
    : packageIndex(validated),
      packageBytes(bytes),
      chunk(1024),
      regKey(),
      regValue(),
      gamePath(),
      process(0),
      count(0),
      newSize(0),
      origSize(0),
      origCrc(0),
      reserved(0),
      currentPath(),
      noCrcCheck(false),
      noSizeCheck(false),
      hwnd(window),
      failedCount(0),
      tempPath() {
    std::memcpy(regKey, packageIndex.regKey(), std::strlen(packageIndex.regKey()) + 1);
    std::memcpy(regValue, packageIndex.regValue(), std::strlen(packageIndex.regValue()) + 1);
    gamePath[0] = '\0';
    platform::readMachineString(regKey, regValue, gamePath, sizeof gamePath);
}

bool PatchClass::getGamePath(char* destination) {
    if (gamePath[0] == '\0') return false;
    std::memcpy(destination, gamePath, std::strlen(gamePath) + 1);
    return true;
}

bool PatchClass::check(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= 2 && process == 0) {
        if (length > package::kMaxPathLength) return false;  // would not fit gamePath
        process = 1;
    }
    switch (process) {
    case 1:
        std::memcpy(gamePath, text, length + 1);
        if (gamePath[length - 1] == '\\') gamePath[length - 1] = '\0';
        process = 2;
        noCrcCheck = false;
        failedCount = 0;
        if (alreadyNew.size() > 0) std::memset(alreadyNew.data(), 0, alreadyNew.size());
        return true;
    case 2:
    case 3:
        runStep();
        return true;
    case 4:
        return true;
    default:
        return false;
    }
}

void PatchClass::runStep() {
    const std::uint32_t started = platform::milliseconds();
    const signed char pass = process;
    std::uint64_t spent = 0;
    for (;;) {
        if (!inFile) {
            // The end of a pass is a step of its own, after the step of its last file.
            if (count >= entryCount()) {
                if (spent == 0) endPass();
                return;
            }
            spent += StepLimits::kFileCost;
        }
        const Outcome outcome = pass == 2 ? CheckNextCRC(spent) : PatchNext(spent);
        if (outcome == Outcome::failed) {
            if (pass == 2) {
                abortProcess();
            } else {
                ++failedCount;
                platform::messageBox(hwnd, messages::kStepFailed, messages::kCaptionStepFailed,
                                     platform::kButtonsOk);
            }
            return;
        }
        if (outcome == Outcome::pause) return;
        if (spent >= stepLimits.stepBytes || platform::milliseconds() - started >= stepLimits.stepMillis) return;
    }
}

void PatchClass::endPass() {
    if (process == 2) {
        count = 0;
        ++process;
    } else {
        abortProcess();
        process = 4;
    }
}

int PatchClass::getFilePercent() const {
    if (!inFile || fileLength == 0) return -1;
    return static_cast<int>(done * 100 / fileLength);
}

std::uint32_t PatchClass::entryCount() const { return packageIndex.entryCount(); }

bool PatchClass::report(const char* format, const char* path) {
    char text[512];
    std::snprintf(text, sizeof text, format, path ? path : currentPath);
    platform::messageBox(hwnd, text, messages::kCaptionError, platform::kButtonsOk);
    return false;
}

PatchClass::Outcome PatchClass::fail(const char* format, const char* path) {
    closeFile();
    if (format) report(format, path);
    return Outcome::failed;
}

void PatchClass::closeFile() {
    source.reset();
    file.close();
    temp.close();
    if (tempCreated) platform::removeFile(tempPath);
    tempCreated = false;
    inFile = false;
}

bool PatchClass::readEntryStart(const package::Entry& entry) {
    newSize = entry.newSize;
    origSize = entry.origSize;
    origCrc = entry.origCrc;
    reserved = entry.reserved;
    const char* name = packageIndex.name(count);

    const std::size_t folderLength = std::strlen(gamePath);
    const std::size_t nameLength = std::strlen(name);
    const bool fits = folderLength + nameLength <= package::kMaxPathLength;
    // A path that does not fit keeps its first 255 characters for the messages only.
    const std::size_t kept = fits ? nameLength : package::kMaxPathLength - folderLength;
    std::memcpy(currentPath, gamePath, folderLength);
    std::memcpy(currentPath + folderLength, name, kept);
    currentPath[folderLength + kept] = '\0';
    return fits;
}

bool PatchClass::markAlreadyNew(std::uint32_t index) {
    const std::size_t bytes = (std::size_t{entryCount()} + 7) / 8;
    if (alreadyNew.size() != bytes) {
        if (!alreadyNew.resize(bytes)) return false;
        std::memset(alreadyNew.data(), 0, bytes);
    }
    alreadyNew.data()[index / 8] = static_cast<unsigned char>(alreadyNew.data()[index / 8] | 1u << index % 8);
    return true;
}

bool PatchClass::isAlreadyNew(std::uint32_t index) const {
    if (index / 8 >= alreadyNew.size()) return false;
    return (alreadyNew.data()[index / 8] >> index % 8 & 1u) != 0;
}

PatchClass::Outcome PatchClass::beginCheck() {
    const package::Entry& entry = packageIndex.entry(count);
    const bool pathFits = readEntryStart(entry);
    if (!pathFits) return fail(messages::kPathTooLong);
    if (origSize == 0) {
        // Nothing to compare, but a file already there must take its replacement.
        const platform::PathKind kind = platform::probeForWriting(currentPath);
        if (kind == platform::PathKind::link) return fail(messages::kIsLink);
        if (kind == platform::PathKind::notWritable) return fail(messages::kCannotOpenForWriting);
        ++count;
        return Outcome::goOn;
    }

    if (!file.openRead(currentPath)) return fail(messages::kCannotOpen);
    std::uint64_t size = 0;
    if (!file.size(size)) return fail(messages::kCannotRead);
    // Checked before any question, so that no waiver is asked for a file that cannot change.
    const platform::PathKind kind = platform::probeForWriting(currentPath);
    if (kind == platform::PathKind::link) return fail(messages::kIsLink);
    if (kind != platform::PathKind::writable) return fail(messages::kCannotOpenForWriting);
    // A file with the new size may be new already (an interrupted run finished it): its size
    // question waits until its CRC shows whether it is.
    mayBeNew = size == newSize && entry.hasNewCrc;
    newCrc = entry.newCrc;
    // A file of 4 GiB or more can never equal a 32-bit size.
    sizeQuestionDue = !noSizeCheck && size != origSize;
    if (!chunk.resize(stepLimits.chunkBytes)) return fail(messages::kNoMemory);
    inFile = true;
    fileLength = size;
    done = 0;
    runningCrc = 0;
    return sizeQuestionDue && !mayBeNew ? askSize() : Outcome::goOn;
}

PatchClass::Outcome PatchClass::askSize() {
    sizeQuestionDue = false;
    char text[512];
    std::snprintf(text, sizeof text, messages::kSizeDiffers, currentPath, Decimal(fileLength).digits,
                  Decimal(origSize).digits);
    if (platform::messageBox(hwnd, text, messages::kCaptionError, platform::kButtonsYesNo) != platform::kAnswerYes)
        return fail(nullptr);
    noSizeCheck = true;
    return Outcome::pause;
}

PatchClass::Outcome PatchClass::CheckNextCRC(std::uint64_t& spent) {
    if (!inFile) {
        const Outcome begun = beginCheck();
        if (begun != Outcome::goOn || !inFile) return begun;
    }
    // A file read whole whose size question ended the last step: its CRC question now.
    if (done == fileLength) return endCheck();
    const std::uint64_t left = fileLength - done;
    const std::size_t wanted = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
    std::size_t got = 0;
    if (!file.readAt(done, chunk.data(), wanted, got) || got != wanted) return fail(messages::kCannotRead);
    runningCrc = crcUpdate(runningCrc, chunk.data(), got);
    done += got;
    spent += got;
    if (done < fileLength) return Outcome::goOn;
    return endCheck();
}

PatchClass::Outcome PatchClass::endCheck() {
    // The new size and CRC, and not the old file's pair: patched already, nothing to ask.
    if (mayBeNew && runningCrc == newCrc && !(fileLength == origSize && runningCrc == origCrc)) {
        closeFile();
        if (!markAlreadyNew(count)) return fail(messages::kNoMemory);
        ++count;
        return Outcome::goOn;
    }
    // The file stays open: its CRC question comes in the next step.
    if (sizeQuestionDue) return askSize();
    closeFile();
    ++count;
    if (noCrcCheck || runningCrc == origCrc) return Outcome::goOn;
    char text[512];
    std::snprintf(text, sizeof text, messages::kCrcDiffers, currentPath, static_cast<unsigned>(runningCrc),
                  static_cast<unsigned>(origCrc));
    if (platform::messageBox(hwnd, text, messages::kCaptionError, platform::kButtonsYesNo) != platform::kAnswerYes)
        return fail(nullptr);
    noCrcCheck = true;
    return Outcome::pause;
}

PatchClass::Outcome PatchClass::beginPatch() {
    const package::Entry& entry = packageIndex.entry(count);
    const bool pathFits = readEntryStart(entry);
    // The entry counts as handled whatever happens to its file.
    const std::uint32_t handled = count++;
    if (!pathFits) return fail(messages::kPathTooLong);
    // Verification found the new file there: it stays as it is.
    if (isAlreadyNew(handled)) return Outcome::goOn;

    std::snprintf(tempPath, sizeof tempPath, "%s%s", currentPath, package::kTempSuffix);
    // The temporary file is made first: usually nothing is there, and a lookup of a missing
    // name is the costly kind (Wine scans the whole folder for another case of it). Only when
    // that fails is the path looked at: what an interrupted earlier run left behind is never a
    // game file and goes; anything else there is named and left alone.
    if (temp.createNew(tempPath)) {
        tempCreated = true;
    } else if (!platform::removeLeftover(tempPath)) {
        return fail(messages::kTempInTheWay, tempPath);
    }
    if (!chunk.resize(stepLimits.chunkBytes)) return fail(messages::kNoMemory);
    OldFile* old = nullptr;
    if (!entry.isNewFile()) {
        if (!file.openRead(currentPath)) return fail(messages::kCannotOpen);
        std::uint64_t size = 0;
        if (!file.size(size)) return fail(messages::kCannotRead);
        oldFile.setSize(size);
        old = &oldFile;
    }
    source = makeSource(entry, packageBytes, old);
    if (!source) return fail(messages::kNoMemory);
    // After a leftover went, the same checks as ever come before the creation's own failure.
    if (!tempCreated) {
        if (!temp.createNew(tempPath)) return fail(messages::kCannotWrite);
        tempCreated = true;
    }
    inFile = true;
    fileLength = newSize;
    done = 0;
    runningCrc = 0;
    return Outcome::goOn;
}

PatchClass::Outcome PatchClass::PatchNext(std::uint64_t& spent) {
    if (!inFile) {
        const Outcome begun = beginPatch();
        if (begun != Outcome::goOn || !inFile) return begun;
    }
    std::size_t produced = 0;
    const ContentSource::Status status = source->next(chunk.data(), chunk.size(), produced);
    if (status == ContentSource::Status::cannotRead) return fail(messages::kCannotRead);
    if (status == ContentSource::Status::noMemory) return fail(messages::kNoMemory);
    // A source that overruns the new size, or stalls, breaks its entry.
    if (status == ContentSource::Status::damaged || produced > chunk.size() || produced > fileLength - done ||
        (status == ContentSource::Status::more && produced == 0))
        return fail(messages::kDamagedEntry);
    if (!temp.write(chunk.data(), produced)) return fail(messages::kCannotWrite);
    runningCrc = crcUpdate(runningCrc, chunk.data(), produced);
    done += produced;
    spent += produced;
    if (status == ContentSource::Status::more) return Outcome::goOn;
    if (done != fileLength) return fail(messages::kDamagedEntry);
    return finishPatch();
}

PatchClass::Outcome PatchClass::finishPatch() {
    std::uint32_t expected = 0;
    // A stored CRC that the written bytes miss: the game file is kept as it is.
    if (source->storedCrc(expected) && expected != runningCrc) return fail(messages::kCannotWrite);
    // On the disk before it replaces the game file, so a power loss leaves one or the other.
    if (!temp.takeOwnershipOf(currentPath) || !temp.flush() || !temp.close()) return fail(messages::kCannotWrite);
    source.reset();
    file.close();
    if (!platform::replaceDurably(tempPath, currentPath)) return fail(messages::kCannotWrite);
    tempCreated = false;
    inFile = false;
    return Outcome::goOn;
}
