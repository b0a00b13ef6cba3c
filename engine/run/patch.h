// PatchClass: one patch run over a game folder, driven one bounded step per check() call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decode/content_source.h"
#include "io/platform.h"
#include "io/stream_file.h"
#include "run/work_buffer.h"

// How much one check() call does. Files are read and written in chunks of `chunkBytes`; a
// step ends after the chunk or file that brings its I/O to `stepBytes` or its time to
// `stepMillis` (each file counts at least kFileCost bytes), so a large file spans several
// steps and many small files share one.
struct StepLimits {
    static constexpr std::uint64_t kFileCost = 64 * 1024;
    std::size_t chunkBytes = 256 * 1024;
    std::uint64_t stepBytes = 32u << 20;
    std::uint32_t stepMillis = 30;
};

// The open old game file as the content sources read it.
class StreamedOldFile final : public OldFile {
public:
    explicit StreamedOldFile(platform::StreamFile& file) : file_(file) {}
    void setSize(std::uint64_t size) { size_ = size; }
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
        std::size_t got = 0;
        return file_.readAt(offset, out, size, got) && got == size;
    }
    std::uint64_t size() const override { return size_; }

private:
    platform::StreamFile& file_;
    std::uint64_t size_ = 0;
};

class PatchClass {
public:
    // `validated` is what package::validate made of `bytes`; both are borrowed and must stay
    // alive as long as the object. The payloads are read from `bytes` as they are used.
    PatchClass(HWND window, const package::Index& validated, package::ByteSource& bytes);
    // A file in progress is dropped: its temporary file goes, the game file stays old.
    ~PatchClass() { closeFile(); }
    PatchClass(const PatchClass&) = delete;
    PatchClass& operator=(const PatchClass&) = delete;

    // States: 0 idle, 1 folder accepted (inside one call only), 2 verifying, 3 patching,
    // 4 finished.
    bool check(const char* text);
    bool getGamePath(char* destination);
    signed char getProcess() { return process; }
    char* getCurrentPath() { return currentPath; }
    const char* getTitle() { return packageIndex.title(); }
    void abortProcess() {
        closeFile();
        process = 0;
        count = 0;
    }
    // Entries of the current run's patch pass that were not written.
    std::uint32_t getFailedCount() const { return failedCount; }
    // Entries of the current pass begun so far.
    std::uint32_t getCount() const { return count; }
    // How far the current path's file is (0 to 99) while it spans steps; -1 otherwise.
    int getFilePercent() const;
    void setStepLimits(const StepLimits& limits) { stepLimits = limits; }
    // Where the patch pass gets each entry's content; makeContentSource unless a test says.
    using SourceFactory = std::unique_ptr<ContentSource> (*)(const package::Entry&, package::ByteSource&, OldFile*);
    void setSourceFactory(SourceFactory factory) { makeSource = factory; }

private:
    friend struct PatchClassProbe;  // tests read the run's position

    // What one piece of a pass's work leaves: go on within the step's budget, end the step
    // here (a question was answered Yes), or a failure the user has been told about.
    enum class Outcome { goOn, pause, failed };

    // One step: pieces of the current pass until its budget is spent.
    void runStep();
    void endPass();
    // Each call begins the next entry if none is open and handles one chunk of it.
    Outcome CheckNextCRC(std::uint64_t& spent);
    Outcome PatchNext(std::uint64_t& spent);
    Outcome beginCheck();
    // The questions for a file read whole; its step ends at a question.
    Outcome endCheck();
    // The size question for the file in progress; a Yes waives it for the program's life.
    Outcome askSize();
    Outcome beginPatch();
    Outcome finishPatch();
    // Takes the entry `count` names into the fields and builds currentPath; false when the
    // full path would not fit.
    bool readEntryStart(const package::Entry& entry);
    // Which entries of this run verification found already patched (the new file's size
    // and stored CRC), one bit each; the memory comes when the first one is found.
    bool markAlreadyNew(std::uint32_t index);
    bool isAlreadyNew(std::uint32_t index) const;
    // Shows `format` with `path` (currentPath by default) in an error box; always false.
    bool report(const char* format, const char* path = nullptr);
    Outcome fail(const char* format, const char* path = nullptr);
    // Drops the file in progress: both files closed, the temporary file removed.
    void closeFile();
    std::uint32_t entryCount() const;

    const package::Index& packageIndex;
    package::ByteSource& packageBytes;
    WorkBuffer chunk;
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

    // The file in progress, kept from step to step.
    StepLimits stepLimits;
    bool inFile = false;
    platform::StreamFile file;  // the game file being read
    StreamedOldFile oldFile{file};
    std::uint64_t fileLength = 0;  // bytes to go through: the file's size, or newSize
    std::uint64_t done = 0;
    std::uint32_t runningCrc = 0;
    bool mayBeNew = false;  // the file has the new size and the entry stores the new CRC
    std::uint32_t newCrc = 0;
    bool sizeQuestionDue = false;  // asked once the file is known not to be new already
    WorkBuffer alreadyNew{0};
    SourceFactory makeSource = makeContentSource;
    std::unique_ptr<ContentSource> source;
    platform::StreamFile temp;
    bool tempCreated = false;
    char tempPath[256 + sizeof package::kTempSuffix];
};
