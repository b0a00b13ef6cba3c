// The game file a pass is working on, kept from step to step: the open game file, the
// temporary file being written, the chunk buffer, how far it is and its running CRC-32; and
// the finished files of a step waiting for their renames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decode/content_source.h"
#include "io/stream_file.h"
#include "run/run_events.h"
#include "run/run_paths.h"
#include "run/work_buffer.h"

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

// The temporary file as far as it is written, for a source that reads back its own bytes.
class WrittenTemp final : public WrittenFile {
public:
    explicit WrittenTemp(platform::StreamFile& file) : file_(file) {}
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
        return file_.readBack(offset, out, size);
    }

private:
    platform::StreamFile& file_;
};

struct FileWork {
    // Work on a file of `bytes` bytes starts: nothing done yet.
    void start(std::uint64_t bytes) {
        open = true;
        spansSteps = false;
        length = bytes;
        done = 0;
        crc = 0;
    }
    // `size` more bytes of the file went through: counted and taken into its CRC.
    void passed(const unsigned char* data, std::size_t size);
    // Drops the file: both files closed, the temporary file removed.
    void close();
    // How far the file is (0 to 99) while it is open and has spanned steps; -1 otherwise.
    int percent() const;

    bool open = false;
    bool spansSteps = false;  // a step's budget ran out while the file was open
    std::uint64_t length = 0;  // bytes to go through: the file's size, or newSize
    std::uint64_t done = 0;
    std::uint32_t crc = 0;
    WorkBuffer chunk{1024};
    platform::StreamFile game;  // the game file being read
    StreamedOldFile old{game};
    std::unique_ptr<ContentSource> source;
    platform::StreamFile temp;
    WrittenTemp written{temp};
    bool tempCreated = false;
    char tempPath[run_paths::kTempPathCapacity] = {};
};

// The finished temporary files of one step, each still open: flushed together after all were
// written, then renamed over their game files in order, then each folder synced once. A disk
// waits once for the group instead of once a file; a file is renamed only after its own
// flush, so each game file holds its old or its new content whenever the run stops.
class PendingRenames {
public:
    static constexpr std::size_t kCapacity = 64;
    // Asked before each rename: whether the game file of `entry` is to stay as it is.
    using Keeps = bool (*)(void* context, std::uint32_t entry);
    // A file that did not replace its game file: removed, and `failed` told its game file's
    // path, entry and why: cannotWrite (its flush or rename failed), diskFull (the same, for
    // want of room on the disk or in the user's quota), or sourceNotReplaced (the game file is
    // the source of a file not written, and stays as it is).
    using Failed = void (*)(void* context, const char* path, std::uint32_t entry, Fault why);

    PendingRenames() = default;
    ~PendingRenames() { drop(); }
    PendingRenames(const PendingRenames&) = delete;
    PendingRenames& operator=(const PendingRenames&) = delete;

    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == kCapacity; }
    // Takes the finished `work.temp` (closed in `work` afterwards) that replaces `target`, the
    // file of entry `entry`; false, with `work` as it was, when the group's memory cannot be had.
    bool add(FileWork& work, const char* target, std::uint32_t entry);
    // Every file flushed, then each renamed in order or told to `failed`, so that a failure
    // is told (and may make `keeps` refuse a later file) before the next rename; a full disk
    // drops the files after it unrenamed. The group is empty after.
    void commit(Keeps keeps, Failed failed, void* context);
    // Every file closed and removed, nothing renamed.
    void drop();

private:
    struct Pending {
        platform::StreamFile temp;
        char tempPath[run_paths::kTempPathCapacity];
        char target[run_paths::kPathCapacity];
        std::uint32_t entry;
        bool flushed;
    };
    std::unique_ptr<Pending[]> files_;
    std::size_t count_ = 0;
};
