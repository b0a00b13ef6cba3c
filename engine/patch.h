// PatchClass: one patch run over a game folder, driven one unit of work per check() call.
#pragma once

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

    void GetString(char* destination);
    bool CheckNextCRC();
    bool PatchNext();
    bool createDiff(std::uint32_t payloadSize);

    bool readEntryStart(char* name);
    bool writeNewContent(const unsigned char* content, std::uint32_t size);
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
