// What one step of a run tells its caller, as typed events: the failures and questions met on
// the way (each with the path and figures its text needs), the request for leave to change
// the game folder, and how the step ended. The engine shows nothing itself; each front end
// turns the events into its boxes or lines (run_boxes.h has the installer's texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "run/run_paths.h"
#include "run/run_phase.h"

// Why a file, a folder or the run failed.
enum class Fault : unsigned char {
    none,
    cannotOpen,
    cannotRead,
    cannotWrite,
    diskFull,  // a write failed for want of room: the run stops
    noMemory,
    pathTooLong,
    cannotOpenForWriting,
    isLink,
    tempInTheWay,          // names the temporary file: something the run must not remove is there
    cannotCreateInFolder,  // names a folder where no file could be made
    noGameFolder,          // names the game folder given, which is not there
    damagedEntry,
    resultCrcDiffers,
    cannotCreateFolder,
    fileWhereFolder,
    cannotRemove,
    cannotRemoveFolder,
    sourceKept,         // a removal refused: a file made from it was not written
    sourceNotReplaced,  // the same for a replacement
    unknownVersionKept,  // a file of several old versions matching none, left as it is
    packageDamaged,     // the package's own check failed: nothing of it is used
};

// A question verification asks; Yes waives the size check for the rest of the object's life,
// the CRC check for the run.
enum class Question : unsigned char {
    sizeDiffers,  // `size` is the file's, `expectedSize` the version's
    crcDiffers,   // `crc` is the file's, `expectedCrc` the version's
    // A file of several old versions matching none (`size` and `crc` its own): Yes replaces it
    // with the whole new content, No leaves it; the run goes on either way.
    replaceUnknown,
};

struct RunEvent {
    enum class Kind : unsigned char {
        progress,     // the step ended; the run goes on
        question,     // ends the step; the caller answers (RunCore::answer) before the next
        failure,      // `fault` at `path`; the run goes on to the next event
        entryFailed,  // the patch pass left a file as it was (after its failure)
        permission,   // ends the step: may the run change the game folder now (RunCore::permit)?
        finished,     // the patch pass ended
        stopped,      // the run stopped (a failure or refusal before it said why, or a No)
    };
    Kind kind = Kind::progress;
    Fault fault = Fault::none;
    Question question = Question::sizeDiffers;
    // Permission: nothing else can be done until the answer comes.
    bool blocked = false;
    std::uint64_t size = 0;
    std::uint64_t expectedSize = 0;
    std::uint32_t crc = 0;
    std::uint32_t expectedCrc = 0;
    // The path the text names.
    char path[run_paths::kTempPathCapacity] = {};
    // Where the run stood, for a progress line shown with the event: the phase, the entry
    // count, the file the line names, whether it is a removal's, how far that file is (-1
    // unless it spans steps), and how far the package's own check is (-1 unless the line
    // shows that instead of a file).
    RunPhase phase = RunPhase::idle;
    std::uint32_t count = 0;
    char line[run_paths::kPathCapacity] = {};
    bool removal = false;
    int percent = -1;
    int packagePercent = -1;
};

// The events of one step, in order; the step ends early once the queue has less room than
// one piece of work may fill (kPieceEvents).
class EventQueue {
public:
    static constexpr std::size_t kCapacity = 320;
    // At most this many events come from one piece of a pass: a group of renames, each
    // failed with its two events, and the piece's own.
    static constexpr std::size_t kPieceEvents = 2 * 64 + 8;

    bool empty() const { return count_ == 0; }
    bool roomForPiece() const { return kCapacity - count_ >= kPieceEvents; }
    // A new event at the end (the last one is overwritten when the queue is full).
    RunEvent& push();
    RunEvent pop();
    void clear() { head_ = count_ = 0; }

private:
    std::unique_ptr<RunEvent[]> events_{new RunEvent[kCapacity]};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};
