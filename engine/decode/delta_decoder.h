// Reads a delta payload: its header, its instruction stream and the bytes its instructions
// take, every fault detected on the way, in bounded memory. delta::check runs it over a whole
// payload for the validator; the delta content source runs it to produce the new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/byte_source.h"
#include "format/delta_format.h"
#include "decode/delta_streams.h"
#include "decode/label_scan.h"
#include "decode/label_table.h"
#include "decode/reference_map.h"
#include "decode/streams_ahead.h"

namespace delta {

// Checks a delta payload (`payloadSize` bytes of `bytes` at `payloadStart`) completely in
// bounded memory (instructions inside the old size, new size and payload; the stream decodes
// to exactly newSize bytes). Returns nullptr when sound, else a plain fault text for the
// validator's report.
const char* check(package::ByteSource& bytes, std::uint64_t payloadStart, std::uint32_t payloadSize,
                  std::uint32_t oldSize, std::uint32_t newSize);
// The same over a payload in memory.
const char* check(const unsigned char* payload, std::uint32_t payloadSize, std::uint32_t oldSize,
                  std::uint32_t newSize);

class Decoder {
public:
    using Result = delta::Result;
    struct Instruction {
        unsigned op;  // delta::Op, or kSelfCopy
        std::uint32_t length;
        std::uint32_t source;  // copies: where in the old file; self-copies: in the new file
    };

    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Before open: the streams are decoded on a thread of their own, a few pieces ahead of
    // the calls below (where a thread can be had), for a file large enough to gain from it.
    // `bytes` is then read by that thread alone until the decoder goes.
    void decodeAhead() { ahead_ = true; }
    // Reads and checks the header and sets up the three streams, which read their packed
    // bytes from `bytes` as they decode; `bytes` must outlive the decoder.
    Result open(package::ByteSource& bytes, std::uint64_t payloadStart, std::uint32_t payloadSize,
                std::uint32_t oldSize, std::uint32_t newSize);
    // The next instruction, or `end` once the instructions so far describe all newSize bytes.
    Result next(Instruction& instruction, bool& end);
    // The payload's control stream may hold self-copies (known once opened).
    bool hasSelfCopies() const { return selfCopies_; }
    // The bytes the instructions so far have claimed, in order.
    // Copies with differences: adds the next `size` difference bytes to the old bytes at `out`.
    Result addDifferences(unsigned char* out, std::size_t size);
    // The same bytes checked and passed over, for a check that writes nothing.
    Result skipDifferences(std::size_t size);
    // Copies with predicted references: the same over the next `size` bytes of the current
    // copy, whose old bytes are at `out`, its reference fields predicted; `after` holds the
    // old bytes that follow them in the copy, up to 3 (a field may straddle the end). With
    // `out` null the bytes are checked and passed over, as skipDifferences does.
    Result addPredicted(unsigned char* out, std::size_t size, const unsigned char* after, std::size_t afterSize);
    Result literals(unsigned char* out, std::size_t size);
    // After `end`: every stream was taken whole and ends exactly where its packed size says.
    Result finish();
    // Why the last call returned damaged (or noMemory).
    const char* fault() const { return fault_; }

private:
    Result fail(const char* why);
    Result streamResult(Result result, const RawStream& stream);
    // A stream read a buffer at a time, for what is decoded byte by byte: instruction numbers
    // and the coded difference bytes.
    struct Buffered {
        explicit Buffered(unsigned index) : stream(index) {}
        unsigned stream;
        unsigned char bytes[16384];
        std::size_t at = 0;
        std::size_t end = 0;
        bool drained() const { return at == end; }
    };
    // The next byte of `in`; `endFault` when its stream has none left.
    Result byte(Buffered& in, unsigned char& out, const char* endFault);
    // The rest of a self-copy after its escape: its length and distance, checked.
    Result selfCopy(Instruction& instruction);
    // A number of up to kMaxVarintBytes bytes, seven bits each, the lowest first.
    Result varint(Buffered& in, std::uint64_t& value, const char* endFault, const char* longFault);
    // `fault` when `in` holds raw bytes after the last instruction (once its next one decoded).
    Result unclaimed(Buffered& in, const char* fault);
    // addDifferences, or with kAdd false skipDifferences (`out` unused).
    template <bool kAdd>
    Result takeDifferences(unsigned char* out, std::size_t size);
    // The reference map at the head of the control stream (delta_predict.cpp).
    Result readReferenceMap();
    // The label tables after the map, with labelled references (label_refs.cpp).
    Result readLabelTables();
    // Feature 5: the scan's mode and the label tables, at the head of the control stream; and
    // addPredicted for its copies: the old bytes scanned, then the differences added.
    Result readScannedHeader();
    Result addScanned(unsigned char* out, std::size_t size, const unsigned char* after, std::size_t afterSize);
    // A field of 4 bytes at `at` of which the piece holds `here`: its old value (the rest from
    // `after`), and its new value written back (the rest kept for the next piece's first bytes).
    static std::uint32_t oldAcross(const unsigned char* at, std::size_t here, const unsigned char* after);
    void putAcross(unsigned char* at, std::size_t here, std::uint32_t value);
    // Starts the scan of a copy (next()).
    void startScan() {
        scanField_ = 0;
        scanEscape_ = false;
        scanPendingAt_ = scanPendingEnd_ = 0;
    }
    // Moves the current copy with predicted references on by `n` produced bytes.
    void advancePredicted(std::size_t& at, std::size_t& size, std::size_t n);
    // A zero run's number in a copy with predicted references: the run, and the field after it.
    Result startRun(std::uint64_t word);
    // addPredicted's units while the buffers hold the longest one, moving `at` on and `size`
    // down; with kOut false nothing is written (`out` unused).
    template <bool kOut>
    Result predictedUnits(unsigned char* out, std::size_t& at, std::size_t& size);

    RawStream* streams_[kStreamCount] = {};  // control, differences, literals; made by open
    // When asked for: the streams decoded on a thread of their own (streams_ then are its).
    bool ahead_ = false;
    std::unique_ptr<StreamsAhead> streamsAhead_;
    bool opened_ = false;
    std::uint32_t oldSize_ = 0;
    std::uint32_t newSize_ = 0;
    std::uint64_t described_ = 0;  // new-file bytes the instructions so far cover
    std::int64_t oldCursor_ = 0;  // end of the previous copy's source
    std::uint64_t owedDifferences_ = 0;  // claimed by instructions, not yet read
    std::uint64_t owedLiterals_ = 0;
    Buffered coded_{kDifferences};  // zero runs still coded
    std::uint64_t zeroRun_ = 0;  // zeros of the current run not yet produced
    Buffered control_{kControl};
    const char* fault_ = nullptr;
    // Predicted references: the map, and where the current copy with predicted references is.
    unsigned features_ = kNoFeatures;
    bool selfCopies_ = false;
    ReferenceMap map_;
    LabelTable labels_;
    // The scan of the current copy (feature 5): its mode; a field that begins at the next
    // piece's first byte (its kind); whether the last byte looked at was 0F; a replaced field's
    // bytes that go on past the piece.
    unsigned scanMode_ = 0;
    ScanRange scanRange_;  // feature 6
    unsigned scanField_ = 0;
    bool scanEscape_ = false;
    unsigned char scanPending_[4] = {};
    unsigned scanPendingAt_ = 0;
    unsigned scanPendingEnd_ = 0;
    std::uint32_t predictedNew_ = 0;  // new offset of its next byte
    std::uint32_t predictedOld_ = 0;  // old offset of its next byte
    std::uint64_t predictedLeft_ = 0;  // its bytes not yet produced
    unsigned fieldKind_ = 0;  // a field due once zeroRun_ is produced
    unsigned char field_[4] = {};  // a predicted field's bytes not yet produced
    unsigned fieldAt_ = 0;
    unsigned fieldEnd_ = 0;
};

// delta::check in pieces, for a caller that must stay responsive: begin, then more until
// `done`. Each returns nullptr while sound, else the fault (and the check is over).
class Check {
public:
    const char* begin(package::ByteSource& bytes, std::uint64_t payloadStart, std::uint32_t payloadSize,
                      std::uint32_t oldSize, std::uint32_t newSize);
    // Decodes about `budget` bytes of the new file's literals and differences (each
    // instruction counts some too); `done` once the whole stream decoded soundly.
    const char* more(std::uint64_t budget, bool& done);

private:
    const char* end();

    std::unique_ptr<Decoder> decoder_;
    Decoder::Instruction instruction_{};
    std::uint32_t left_ = 0;  // of the current instruction's bytes
    unsigned char scratch_[16384];
};

}  // namespace delta
