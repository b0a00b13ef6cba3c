// PatchClass: one patch run over a game folder, driven one unit of work per check() call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "work_buffer.h"

class PatchClass {
public:
    // `package` must have passed package::validate; it is borrowed, read in place and
    // must stay alive as long as the object.
    PatchClass(HWND window, const unsigned char* package);
    ~PatchClass() = default;
    PatchClass(const PatchClass&) = delete;
    PatchClass& operator=(const PatchClass&) = delete;

    // States: 0 idle, 1 folder accepted (inside one call only), 2 verifying, 3 patching,
    // 4 finished.
    bool check(const char* text);
    bool getGamePath(char* destination);
    signed char getProcess() { return process; }
    char* getCurrentPath() { return currentPath; }
    const char* getTitle() { return title; }
    void abortProcess() {
        process = 0;
        pos = entriesPos;
        count = 0;
    }
    // Entries of the current run's patch pass that were not written.
    std::uint32_t getFailedCount() const { return failedCount; }

private:
    friend struct PatchClassProbe;  // tests read the run's position

    // Reads one length-prefixed string at pos into a buffer of known capacity.
    template <std::size_t capacity>
    void GetString(char (&destination)[capacity]);
    bool CheckNextCRC();
    bool PatchNext();
    // False, with nothing written outside the image, for a record that breaks the format.
    bool createDiff(std::uint32_t payloadSize);

    // Reads an entry's header, name and payload size and builds currentPath; false when
    // the full path would not fit.
    bool readEntryStart(std::uint32_t& payloadSize);
    // Writes `content` to `temp` and moves it over currentPath once complete.
    bool writeFile(const char* temp, const unsigned char* content, std::uint32_t size);
    // Shows `format` with currentPath in an error box; always false.
    bool report(const char* format);
    std::uint32_t entryCount() const;

    const char* title;
    const unsigned char* package;
    std::uint32_t pos;
    std::uint32_t entriesPos;
    WorkBuffer buffer;
    WorkBuffer fileData;
    char regKey[128];
    char regValue[32];
    char gamePath[256];
    signed char process;
    std::uint32_t count;
    std::uint32_t newSize;
    std::uint32_t origSize;
    std::uint32_t origCrc;
    std::uint32_t reserved;
    char currentPath[256];
    bool noCrcCheck;
    bool noSizeCheck;
    HWND hwnd;
    std::uint32_t failedCount;
};
