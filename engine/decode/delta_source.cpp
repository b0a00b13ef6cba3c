// DeltaSource: copies, copies with differences and literals written in order into the
// engine's chunks, old bytes through an OldReader, self-copies from the chunk being made or
// read back from the file the pass is writing. Old-file bytes a waived size difference
// left missing read as zero; the stored new-file CRC then tells the engine the result is
// wrong. One call does a bounded amount of work whatever the instructions look like.
#include "decode/delta_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "decode/delta_decoder.h"
#include "decode/old_reader.h"
#include "format/delta_format.h"

namespace delta {

namespace {

// Per call: instructions decoded and reads of the old file, beyond the chunk's byte bound
// (many tiny instructions, or copies that jump about, end the call early).
constexpr unsigned kInstructionsPerCall = 4096;
constexpr std::uint64_t kOldReadsPerCall = 64;

class DeltaSource final : public ContentSource {
public:
    DeltaSource(const package::Entry& entry, package::ByteSource& bytes, OldFile* old, bool streamsAhead)
        : entry_(entry), bytes_(bytes), old_(old) {
        if (streamsAhead) decoder_.decodeAhead();
    }

    Status next(unsigned char* out, std::size_t capacity, std::size_t& produced) override {
        produced = 0;
        if (failed_ != Status::more) return failed_;
        if (!opened_) {
            opened_ = true;
            const Decoder::Result opened =
                decoder_.open(bytes_, entry_.deltaStart(), entry_.deltaSize(), entry_.copyBound(), entry_.newSize);
            if (opened != Decoder::Result::ok) return stop(opened);
            if (!old_.start()) return failed_ = Status::noMemory;
        }
        unsigned instructions = 0;
        const std::uint64_t readsBefore = old_.readCalls() + selfReads_;
        // The bytes of `out` so far are the new file's from here on; those before are written.
        const std::uint64_t callStart = written_;
        while (produced < capacity) {
            if (left_ == 0) {
                if (instructions == kInstructionsPerCall || old_.readCalls() + selfReads_ - readsBefore >= kOldReadsPerCall)
                    break;
                ++instructions;
                bool end = false;
                const Decoder::Result read = decoder_.next(current_, end);
                if (read != Decoder::Result::ok) return stop(read);
                if (end) return finish();
                left_ = current_.length;
            }
            std::size_t piece = std::min<std::size_t>(left_, capacity - produced);
            unsigned char* at = out + produced;
            if (current_.op == kAdd) {
                const Decoder::Result read = decoder_.literals(at, piece);
                if (read != Decoder::Result::ok) return stop(read);
            } else if (current_.op == kSelfCopy) {
                if (!selfCopy(out, callStart, at, piece)) return failed_ = Status::cannotRead;
                current_.source += static_cast<std::uint32_t>(piece);
            } else {
                if (!old_.read(current_.source, at, piece)) return failed_ = Status::cannotRead;
                if (current_.op == kCopyWithDifferences) {
                    const Decoder::Result read = decoder_.addDifferences(at, piece);
                    if (read != Decoder::Result::ok) return stop(read);
                } else if (current_.op == kCopyPredicted) {
                    // A predicted field may straddle the piece's end: its old value needs the
                    // bytes after it.
                    unsigned char after[3];
                    const std::size_t afterSize = std::min<std::size_t>(3, left_ - piece);
                    if (afterSize > 0 && !old_.read(current_.source + static_cast<std::uint32_t>(piece), after, afterSize))
                        return failed_ = Status::cannotRead;
                    const Decoder::Result read = decoder_.addPredicted(at, piece, after, afterSize);
                    if (read != Decoder::Result::ok) return stop(read);
                }
                current_.source += static_cast<std::uint32_t>(piece);
            }
            left_ -= static_cast<std::uint32_t>(piece);
            produced += piece;
            written_ += piece;
        }
        if (left_ == 0 && written_ == entry_.newSize) return finish();
        return Status::more;
    }

    bool storedCrc(std::uint32_t& crc) const override {
        crc = entry_.newCrc;
        return entry_.hasNewCrc;
    }

    void setWritten(WrittenFile* written) override { newFile_ = written; }

private:
    // `size` bytes of the new file from current_.source into `at`: those before `callStart`
    // from the written file, the rest from this call's `out`. The decoder saw to it that they
    // end before the copy's own first byte.
    bool selfCopy(const unsigned char* out, std::uint64_t callStart, unsigned char* at, std::size_t size) {
        const std::uint64_t source = current_.source;
        const std::size_t fromFile =
            source >= callStart ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, callStart - source));
        if (fromFile > 0) {
            ++selfReads_;
            if (!newFile_ || !newFile_->readAt(source, at, fromFile)) return false;
        }
        if (fromFile < size) std::memcpy(at + fromFile, out + (source + fromFile - callStart), size - fromFile);
        return true;
    }
    Status stop(Decoder::Result result) {
        failed_ = result == Decoder::Result::noMemory ? Status::noMemory : Status::damaged;
        return failed_;
    }
    Status finish() {
        const Decoder::Result ended = decoder_.finish();
        if (ended != Decoder::Result::ok) return stop(ended);
        failed_ = Status::done;
        return Status::done;
    }
    package::Entry entry_;
    package::ByteSource& bytes_;
    OldReader old_;
    WrittenFile* newFile_ = nullptr;  // what the pass wrote, for self-copies
    std::uint64_t selfReads_ = 0;
    Decoder decoder_;
    Decoder::Instruction current_{};
    std::uint32_t left_ = 0;
    std::uint64_t written_ = 0;
    bool opened_ = false;
    Status failed_ = Status::more;  // done or a failure once the source has stopped
};

}  // namespace

std::unique_ptr<ContentSource> makeSource(const package::Entry& entry, package::ByteSource& bytes, OldFile* old,
                                          bool streamsAhead) {
    return std::unique_ptr<ContentSource>(new (std::nothrow) DeltaSource(entry, bytes, old, streamsAhead));
}

}  // namespace delta
