// PatchClass: construction, the step function check(), the verification pass CheckNextCRC
// and the patch pass PatchNext with createDiff.
#include "patch.h"

#include <cstdio>
#include <cstring>

#include "crc32.h"
#include "messages.h"
#include "package.h"

namespace {

// The size of an open file, with the position back at its start; -1 when unknown.
long fileSize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    // A failed ftell gives -1 itself, so it needs no test.
    const long size = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

}  // namespace

// The package image is read in place through `package` and `pos`, so it must outlive this object.
PatchClass::PatchClass(HWND window, const unsigned char* packageImage)
    : title(reinterpret_cast<const char*>(packageImage)),
      package(packageImage),
      pos(package::kHeaderSize),
      entriesPos(0),
      buffer(1024),
      fileData(1024),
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
      failedCount(0) {
    // The order is the package's: each GetString moves `pos` on, and what follows the two strings
    // is the first entry, kept for the rewind between passes.
    GetString(regKey);
    GetString(regValue);
    entriesPos = pos;
    gamePath[0] = '\0';
    platform::readMachineString(regKey, regValue, gamePath, sizeof gamePath);
}

template <std::size_t capacity>
void PatchClass::GetString(char (&destination)[capacity]) {
    // A string is a 32-bit length and that many bytes. No terminator is added when it fits, so the
    // stored length has to count one; a length of 0 gives an empty string.
    destination[0] = '\0';
    const std::uint32_t length = le::u32(package + pos);
    pos += 4;
    // A validated package always fits; the bound keeps any other from overrunning.
    if (length <= capacity) {
        std::memcpy(destination, package + pos, length);
    } else {
        std::memcpy(destination, package + pos, capacity - 1);
        destination[capacity - 1] = '\0';
    }
    // Moves by the stored length even when the text was cut, so the next field is still found.
    pos += length;
}

// The caller's buffer must hold the folder and its terminator; it is untouched when no folder is
// known.
bool PatchClass::getGamePath(char* destination) {
    if (gamePath[0] == '\0') return false;
    std::memcpy(destination, gamePath, std::strlen(gamePath) + 1);
    return true;
}

// Runs one step per call: 0 waits for a folder, 1 takes it, 2 verifies one entry, 3 patches one
// entry, 4 is finished. `text` matters only to the call that starts a run, but must be a valid
// string in each.
bool PatchClass::check(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= 2 && process == 0) {
        if (length > package::kMaxPathLength) return false;  // would not fit gamePath
        process = 1;
    }
    switch (process) {
    case 1:
        std::memcpy(gamePath, text, length + 1);
        // Drops one trailing backslash, "C:\Game\" becoming "C:\Game"; readEntryStart joins folder
        // and name without adding a separator.
        if (gamePath[length - 1] == '\\') gamePath[length - 1] = '\0';
        process = 2;
        noCrcCheck = false;
        failedCount = 0;
        return true;
    case 2:
        // A failed check ends the run before patching, while a failed patch step below is only
        // counted and the next call goes on with the next entry.
        if (!CheckNextCRC()) abortProcess();
        return true;
    case 3:
        if (!PatchNext()) {
            ++failedCount;
            platform::messageBox(hwnd, messages::kStepFailed, messages::kCaptionStepFailed,
                                 platform::kButtonsOk);
        }
        return true;
    case 4:
        return true;
    default:
        return false;
    }
}

std::uint32_t PatchClass::entryCount() const { return le::u32(package + package::kEntryCountOffset); }

// Always false, so that a failing step can return it directly. currentPath must already be set by
// readEntryStart.
bool PatchClass::report(const char* format) {
    char text[512];
    std::snprintf(text, sizeof text, format, currentPath);
    platform::messageBox(hwnd, text, messages::kCaptionError, platform::kButtonsOk);
    return false;
}

// Leaves `pos` on the first payload byte, also when the path is too long; the caller must step
// over the payload.
bool PatchClass::readEntryStart(std::uint32_t& payloadSize) {
    newSize = le::u32(package + pos);
    origSize = le::u32(package + pos + 4);
    origCrc = le::u32(package + pos + 8);
    reserved = le::u32(package + pos + 12);
    pos += package::kEntryHeaderSize;
    char name[package::kNameCapacity];
    GetString(name);
    payloadSize = le::u32(package + pos);
    pos += 4;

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

bool PatchClass::CheckNextCRC() {
    // The call after the last entry checks nothing: it rewinds `count` and `pos` so that the patch
    // pass starts at the first entry.
    if (count >= entryCount()) {
        count = 0;
        pos = entriesPos;
        ++process;
        return true;
    }
    std::uint32_t payloadSize = 0;
    const bool pathFits = readEntryStart(payloadSize);
    pos += payloadSize;
    if (!pathFits) return report(messages::kPathTooLong);
    // An original size of 0 marks a new file, with nothing on disk to verify.
    if (origSize == 0) {
        ++count;
        return true;
    }

    std::FILE* file = platform::openFile(currentPath, "rb");
    if (!file) return report(messages::kCannotOpen);
    const long size = fileSize(file);
    // The upper bound matters only where long has 64 bits; lengths are kept in 32.
    if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul) {
        std::fclose(file);
        return report(messages::kCannotRead);
    }
    const std::uint32_t fileLength = static_cast<std::uint32_t>(size);
    if (!noSizeCheck && fileLength != origSize) {
        char text[512];
        std::snprintf(text, sizeof text, messages::kSizeDiffers, currentPath, static_cast<int>(fileLength),
                      static_cast<int>(origSize));
        if (platform::messageBox(hwnd, text, messages::kCaptionError, platform::kButtonsYesNo) !=
            platform::kAnswerYes) {
            std::fclose(file);
            return false;
        }
        // One Yes waives the size check for the later entries too.
        noSizeCheck = true;
    }
    // Sized by the file found, not by origSize, since a waiver lets the two differ.
    if (!buffer.resize(fileLength)) {
        std::fclose(file);
        return report(messages::kNoMemory);
    }
    const std::size_t got = std::fread(buffer.data(), 1, fileLength, file);
    std::fclose(file);
    if (got != fileLength) return report(messages::kCannotRead);

    if (!noCrcCheck) {
        const std::uint32_t crc = Crc32(buffer.data(), fileLength);
        if (crc != origCrc) {
            char text[512];
            std::snprintf(text, sizeof text, messages::kCrcDiffers, currentPath, static_cast<unsigned>(crc),
                          static_cast<unsigned>(origCrc));
            if (platform::messageBox(hwnd, text, messages::kCaptionError, platform::kButtonsYesNo) !=
                platform::kAnswerYes)
                return false;
            noCrcCheck = true;
        }
    }
    ++count;
    return true;
}

bool PatchClass::PatchNext() {
    if (count >= entryCount()) {
        abortProcess();
        // Set after abortProcess(), so that the run ends in state 4 whatever that call leaves in
        // `process`.
        process = 4;
        return true;
    }
    std::uint32_t payloadSize = 0;
    const bool pathFits = readEntryStart(payloadSize);
    const unsigned char* payload = package + pos;
    // The entry counts as handled whatever happens to its file.
    pos += origSize == 0 ? newSize : payloadSize;
    ++count;
    if (!pathFits) return report(messages::kPathTooLong);

    char temp[sizeof currentPath + sizeof package::kTempSuffix];
    std::snprintf(temp, sizeof temp, "%s%s", currentPath, package::kTempSuffix);
    // What an interrupted earlier run left behind is never a game file.
    if (!platform::removeFile(temp)) return report(messages::kCannotWrite);

    // The payload of a new file is its whole content, written straight from the package image.
    if (origSize == 0) return writeFile(temp, payload, newSize);

    if (!buffer.resize(payloadSize) || !fileData.resize(newSize)) return report(messages::kNoMemory);
    std::memcpy(buffer.data(), payload, payloadSize);

    std::FILE* file = platform::openFile(currentPath, "rb");
    if (!file) return report(messages::kCannotOpen);
    // Reads at most newSize bytes: for a new size of 1200, an old file of 1500 is cut, and one of
    // 1000 leaves 200 bytes to be zeroed below.
    const std::size_t got = std::fread(fileData.data(), 1, newSize, file);
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) return report(messages::kCannotRead);
    // Bytes that neither the old file nor a record supplies (a short file after a size waiver).
    std::memset(fileData.data() + got, 0, newSize - got);

    // The records are applied in memory, so a damaged entry is refused before anything is written.
    if (!createDiff(payloadSize)) return report(messages::kDamagedEntry);
    return writeFile(temp, fileData.data(), newSize);
}

// Each record is a length, an offset and that many bytes, laid over the old content in fileData;
// later records overwrite earlier ones where they overlap.
bool PatchClass::createDiff(std::uint32_t payloadSize) {
    const unsigned char* records = buffer.data();
    unsigned char* image = fileData.data();
    std::uint32_t at = 0;
    while (at < payloadSize) {
        if (payloadSize - at < package::kRecordHeaderSize) return false;
        const std::uint32_t length = le::u32(records + at);
        const std::uint32_t offset = le::u32(records + at + 4);
        at += package::kRecordHeaderSize;
        if (length > payloadSize - at) return false;
        if (length > 0) {
            // Compared by subtraction because offset + length could wrap in 32 bits. With newSize
            // 100 and offset 90, a length of 20 exceeds the 10 left and is refused. Empty records
            // skip this test.
            if (offset > newSize || length > newSize - offset) return false;
            std::memcpy(image + offset, records + at, length);
        }
        at += length;
    }
    return true;
}

bool PatchClass::writeFile(const char* temp, const unsigned char* content, std::uint32_t size) {
    std::FILE* file = platform::openFile(temp, "wb");
    if (!file) return report(messages::kCannotWrite);
    bool written = std::fwrite(content, 1, size, file) == size;
    // `written` stands last so that the flush and the close still run after a failed write; an
    // error in any of the three keeps the temporary file from replacing the game file.
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (written && platform::replaceFile(temp, currentPath)) return true;
    platform::removeFile(temp);
    return report(messages::kCannotWrite);
}
