// Encodes one file as a delta payload (docs/package-format.md): the new file cut into
// segments matched on the machine's cores, their instructions joined in order and written as
// three streams, each in the codec that packs it smallest within the reader's decoding
// budget, in memory that grows with the file only by the streams (kept raw for that choice,
// up to 64 MiB each) and the compressed output (given up once it passes what the caller can
// use; past 16 MiB of a stream no longer kept raw, in a temporary file when the caller allows).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include "decode/label_scan.h"
#include "decode/label_table.h"
#include "decode/reference_map.h"
#include "format/delta_format.h"
#include "os/spill_file.h"

namespace delta {

// The labels of a payload whose copies' fields the reader finds by its scan (feature 5, or 6
// with a range of addresses).
struct ScannedLabels {
    unsigned mode = 0;  // ScanMode
    ScanRange range;
    LabelTable labels;
};

// An instruction as the matcher found it, kept while the whole file is matched, before the
// reference map its bytes are written with is known.
struct Found {
    std::uint32_t newStart;
    std::uint32_t source;  // copies
    std::uint32_t length;
    unsigned op;  // delta::Op, kAdd to kCopyWithDifferences
};

// One stream being written, zstd (or LZMA2, bzip2: the earlier codec, kept for its tests);
// input is staged and compressed as it comes, and kept raw too when asked.
class StreamWriter {
public:
    enum class Codec { lzma2, bzip2, zstd };
    StreamWriter() = default;
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    bool begin(std::uint32_t dictionary, std::uint32_t preset, std::string& error);
    // bzip2 with 200 kB blocks.
    bool beginBzip2(std::string& error);
    // One zstd frame of windows up to 2^windowLog at `level`, compressed on `workers` threads
    // (at least 1: the frame's bytes are then the same whatever their number). `overlapLog`:
    // zstd's overlap of jobs (0: the level's own, which at high levels makes one job of a stream
    // no longer than the window).
    bool beginZstd(unsigned windowLog, unsigned workers, int level, std::string& error, int overlapLog = 0);
    bool put(const unsigned char* bytes, std::size_t size) {
        raw_ += size;
        while (size > 0) {
            const std::size_t room = sizeof stage_ - staged_;
            const std::size_t piece = size < room ? size : room;
            std::copy(bytes, bytes + piece, stage_ + staged_);
            staged_ += piece;
            bytes += piece;
            size -= piece;
            if (staged_ == sizeof stage_ && !drain(false)) return false;
        }
        return true;
    }
    bool putByte(unsigned char byte) {
        ++raw_;
        stage_[staged_++] = byte;
        return staged_ < sizeof stage_ || drain(false);
    }
    bool finish(std::string& error);
    // From now on the raw bytes are kept too, for other codecs to try on them, up to
    // kKeptUpTo bytes: a longer stream is not kept at all.
    void keepRaw() { keepRaw_ = true; }
    // No raw bytes kept (those kept so far given back).
    void dropRaw() {
        keepRaw_ = false;
        std::vector<unsigned char>().swap(kept_);
    }
    // Null when not kept.
    const std::vector<unsigned char>* raw() const { return keepRaw_ ? &kept_ : nullptr; }
    static constexpr std::uint64_t kKeptUpTo = 64u << 20;
    std::uint64_t rawSize() const { return raw_; }
    // The packed bytes not moved to the spill file (all of them when none was made).
    const std::vector<unsigned char>& packed() const { return packed_; }
    // Moves the packed bytes so far to the end of a spill file, made on first use.
    bool spill(std::string& error);
    // The packed bytes spilled so far, in order before packed(); null when none.
    std::unique_ptr<SpillFile>& spilled() { return spill_; }
    std::uint64_t packedSize() const { return (spill_ ? spill_->size() : 0) + packed_.size(); }
    const char* fault() const { return fault_; }

private:
    bool drain(bool finishing);

    Codec codec_ = Codec::lzma2;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bz_stream bzip2_{};
    ZSTD_CCtx* zstd_ = nullptr;
    bool started_ = false;
    unsigned char stage_[65536];
    std::size_t staged_ = 0;
    std::uint64_t raw_ = 0;
    std::vector<unsigned char> packed_;
    std::unique_ptr<SpillFile> spill_;
    bool keepRaw_ = false;
    std::vector<unsigned char> kept_;
    const char* fault_ = nullptr;
};

// The instructions for one stretch of the new file, as the matcher finds them, kept raw until
// they are joined in order. A copy's source is coded as a distance from the end of the
// previous copy; the stretch's first copy is coded again when joined, as only then is the
// previous copy known.
class SegmentWriter {
public:
    SegmentWriter() = default;
    // One that only records what the matcher finds, from new offset `newStart` on.
    explicit SegmentWriter(std::uint64_t newStart) : recording_(true), newAt_(newStart) {}
    void add(const unsigned char* bytes, std::uint32_t length);
    void copy(std::uint32_t source, std::uint32_t length);
    // `length` bytes of the new file from `distance` bytes back (compact/self_copies.cpp).
    void selfCopy(std::uint32_t distance, std::uint32_t length);
    // The new bytes `fresh` made from old bytes `old` (both `length` long) at `source`.
    void copyWithDifferences(std::uint32_t source, const unsigned char* old, const unsigned char* fresh,
                             std::uint32_t length);
    // The same, its moved references predicted from `map` where that gives their new value;
    // a copy with differences when none does. `newStart`: where `fresh` is in the new file.
    void copyPredicting(std::uint32_t source, const unsigned char* old, const unsigned char* fresh,
                        std::uint32_t length, std::uint32_t newStart, const ReferenceMap& map);
    // Writes recorded instructions, their copies with differences predicted from `map` when given.
    // With `runsApart`, the zero runs' numbers of copies with predicted references go to the
    // control stream (feature 2), else among the difference bytes (feature 1).
    void replay(const std::vector<Found>& found, const unsigned char* old, const unsigned char* fresh,
                const ReferenceMap* map, bool runsApart, const ScannedLabels* scanned = nullptr);
    // A copy with differences whose old bytes go through the scan of labelled references
    // first, where that leaves fewer differences (label_plan.cpp).
    void replayScanned(const std::vector<Found>& found, const unsigned char* old, const unsigned char* fresh,
                       const ScannedLabels& scanned);
    void copyScanned(std::uint32_t source, const unsigned char* old, const unsigned char* fresh, std::uint32_t length,
                     std::uint32_t newStart, const ScannedLabels& scanned);
    std::vector<Found>& found() { return found_; }
    // What the instructions so far compress to, roughly, to rank parses of the same stretch
    // (compact/parse_choice.cpp); a recording writer's are written out for it from `old`
    // and `fresh`. False when zstd has no memory for it.
    bool price(const unsigned char* old, const unsigned char* fresh, std::uint64_t& total) const;
    // New bytes written as literals so far.
    std::uint64_t added() const { return added_; }

private:
    friend class PayloadWriter;
    void copyHead(unsigned op, std::uint32_t source, std::uint32_t length);
    void differing(unsigned op, std::uint32_t source, const unsigned char* old, const unsigned char* fresh,
                   std::uint32_t length);
    void varint(std::uint64_t value);
    void runNumber(std::uint64_t value);
    void record(unsigned op, std::uint32_t source, std::uint32_t length) {
        found_.push_back({static_cast<std::uint32_t>(newAt_), source, length, op});
        newAt_ += length;
    }

    std::vector<unsigned char> scratch_;  // a scanned copy's old bytes
    bool recording_ = false;
    bool runsApart_ = true;
    std::uint64_t added_ = 0;
    std::uint64_t newAt_ = 0;
    std::vector<Found> found_;

    std::vector<unsigned char> control_;
    std::vector<unsigned char> differences_;
    std::vector<unsigned char> literals_;
    bool hasCopy_ = false;
    std::size_t firstDistanceAt_ = 0;  // in control_
    std::size_t firstDistanceBytes_ = 0;
    std::uint32_t firstSource_ = 0;
    std::int64_t cursor_ = 0;  // end of the last copy's source
};

// The payload being written: segments joined in new-file order into three streams, zstd as
// they come; at the end each stream takes zstd, LZMA2 or bzip2, whichever is smallest within
// the reader's decoding budget (compact/stream_choice.h), tried on `workers` threads.
class PayloadWriter {
public:
    bool begin(unsigned workers, int level, unsigned windowLog, std::uint64_t newSize, std::string& error);
    // Before the first segment: the map that copies with predicted references use.
    bool referenceMap(const ReferenceMap& map, bool runsApart);
    // Right after the map: its label tables (label_plan.cpp).
    bool labelTables(const LabelTable& labels);
    // Instead of a map: the scan's mode and its label tables (feature 5).
    bool scannedLabels(const ScannedLabels& scanned);
    // For a trial: the streams are kept as zstd wrote them, without the choice of codecs, so
    // their raw bytes are not kept either (up to 3 x 64 MiB of a large file's trial, while its
    // instructions are held for the other ways).
    void leaveStreamsAsWritten() {
        leaveStreams_ = true;
        control_.dropRaw();
        differences_.dropRaw();
        literals_.dropRaw();
    }
    // For a trial of instructions whose literals another trial compresses: none written.
    void leaveOutLiterals() { leaveOutLiterals_ = true; }
    std::uint64_t packedLiterals() const { return literals_.packed().size(); }
    // A stream's packed bytes past kSpillFrom go to a spill file once its raw bytes are no longer
    // kept (so that no other codec is tried on it): a large file's payload is then held on disk,
    // not in memory, and finish() leaves its end in `tail`.
    void spillTo(std::unique_ptr<SpillFile>* tail) { tail_ = tail; }
    static constexpr std::size_t kSpillFrom = 16u << 20;
    // The control stream may hold self-copies: codec 2's bit 6 is set.
    void allowSelfCopies() { selfCopies_ = true; }
    bool tables(const LabelTable& labels);
    bool append(const SegmentWriter& segment);
    // Compressed bytes so far (the streams hold some more until finished).
    std::uint64_t packedSoFar() const {
        return control_.packedSize() + differences_.packedSize() + literals_.packedSize();
    }
    // The payload: all of it in `payload`, or, when a stream was spilled, its first bytes there
    // and the rest in the spill file left in the tail given to spillTo().
    bool finish(std::uint32_t newCrc, std::vector<unsigned char>& payload, std::string& error);
    const char* fault() const {
        if (!spillFault_.empty()) return spillFault_.c_str();
        return control_.fault() ? control_.fault() : differences_.fault() ? differences_.fault() : literals_.fault();
    }

private:
    bool varint(std::uint64_t value);
    bool spillLong(std::string& error);
    bool joinTail(StreamWriter* const (&streams)[kStreamCount], const std::vector<unsigned char>* const (&packed)[kStreamCount],
                  std::string& error);

    StreamWriter control_;
    StreamWriter differences_;
    StreamWriter literals_;
    unsigned workers_ = 1;
    std::uint64_t newSize_ = 0;
    int level_ = 0;
    std::int64_t oldCursor_ = 0;
    unsigned windowLog_ = kMaxZstdWindowLog;
    unsigned features_ = kNoFeatures;
    bool leaveStreams_ = false;
    bool leaveOutLiterals_ = false;
    std::unique_ptr<SpillFile>* tail_ = nullptr;
    std::string spillFault_;
    bool selfCopies_ = false;
};

struct EncodeOptions {
    // Threads for matching and compressing; 0: one per core. The payload does not depend on it.
    unsigned threads = 1;
    // Index entries of the old file at most 2^indexBits (4 bytes each); every offset of an old
    // file up to 2^indexBits bytes is indexed, a larger one at a stride.
    unsigned indexBits = 23;
    // The payload is given up (left empty, and true returned) once its compressed bytes pass
    // this: it could not replace a smaller entry.
    std::uint64_t giveUpAbove = ~std::uint64_t{0};
    // When given, sets giveUpAbove instead, called once before the first segment is written,
    // so that the caller may work it out while the file is matched.
    std::function<std::uint64_t()> giveUpAboveLater;
    // Moved references predicted where that pays (off: the payload of a copy with differences).
    bool predictReferences = true;
    // Files larger than this keep the zero runs' numbers of predicted copies apart from the
    // difference bytes (feature 2); smaller ones, whose differences may take bzip2, among them.
    std::uint64_t runsApartAbove = 32u << 20;
    // Moved references of x86 and x64 images predicted from labels of their old targets too.
    bool labelReferences = true;
    // Labelled references found by the reader's scan of each copy's old bytes (feature 5).
    bool scanLabels = true;
    // Off: of the ways planned for a labelled file, the first (scanned references with the
    // image's addresses over the second matching, then without them, then both over the first,
    // then labels with the map) is written without trials.
    bool compareWays = true;
    // When given and false (asked once the ways are known), the ways are tried one by one and
    // the way chosen written after them, which holds the least memory: for a file encoded
    // beside others, whose threads are few anyway.
    std::function<bool()> sideBySide;
    // When given, a large payload's end may be left on disk here (PayloadWriter::spillTo): the
    // payload is then the bytes returned followed by the whole of this file.
    std::unique_ptr<SpillFile>* tail = nullptr;
    // A new file's repeats beyond the zstd window as self-copies, where that is smaller.
    bool selfCopies = true;
};

// The delta payload that turns `old` (may be empty) into `fresh`. `progress`, when given,
// grows by the new-file bytes matched so far.
bool encodePayload(const unsigned char* old, std::uint64_t oldSize, const unsigned char* fresh,
                   std::uint64_t newSize, std::vector<unsigned char>& payload, std::string& error,
                   std::atomic<std::uint64_t>* progress = nullptr, const EncodeOptions& options = EncodeOptions());

// The delta payload of a file equal to the whole old file: one copy, without a match search.
bool encodeWholeCopy(std::uint64_t size, std::uint32_t crc, std::vector<unsigned char>& payload, std::string& error);

}  // namespace delta
