// The delta payload reader and delta::check: header rules (the codec word picks the streams'
// codec), instruction decoding and the three streams, each decoded to exactly its raw size.
#include "decode/delta_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "decode/word_bytes.h"
#include "format/delta_format.h"
#include "format/label_format.h"
#include "format/le_bytes.h"

namespace delta {

namespace {

constexpr const char* kControlEnds = "an instruction runs past the end of the control stream";
constexpr const char* kNumberTooLong = "an instruction number takes more than 5 bytes";
constexpr const char* kDifferencesEnd = "the difference stream ends before the bytes its instructions take";

}  // namespace

Decoder::Decoder() = default;

Decoder::~Decoder() {
    // The thread stops first; it owns the decoders then.
    if (streamsAhead_) {
        streamsAhead_.reset();
        return;
    }
    for (RawStream* stream : streams_) delete stream;
}

// Keeps only the pointer, and Check::end() hands it on after the Decoder is destroyed, so pass
// string literals or text that lives as long.
Decoder::Result Decoder::fail(const char* why) {
    fault_ = why;
    return Result::damaged;
}

Decoder::Result Decoder::streamResult(Result result, const RawStream& stream) {
    if (result != Result::ok) fault_ = stream.fault();
    return result;
}

Decoder::Result Decoder::open(package::ByteSource& bytes, std::uint64_t payloadStart, std::uint32_t payloadSize,
                              std::uint32_t oldSize, std::uint32_t newSize) {
    oldSize_ = oldSize;
    newSize_ = newSize;
    if (payloadSize < kHeaderSize) return fail("delta payload shorter than its 32-byte header");
    unsigned char payload[kHeaderSize];
    if (!bytes.read(payloadStart, payload, sizeof payload)) return fail("the package cannot be read");
    const std::uint32_t codecWord = le::u32(payload + kDictionaryOffset);
    const unsigned codec = codecWord >> 24;
    if (codec == kCodecLzma2Bzip2 && (codecWord < kMinDictionary || codecWord > kMaxDictionary))
        return fail("delta dictionary size outside 4 KiB to 8 MiB");
    const unsigned windowLog = codecWord & 0xFFu;
    const unsigned differenceCodec = (codecWord >> 8) & 0xFFu;
    const unsigned features = codecWord >> 16 & 0xFFu;
    if (codec == kCodecZstd && (windowLog < kMinZstdWindowLog || windowLog > kMaxZstdWindowLog))
        return fail("delta zstd window outside 1 KiB to 8 MiB");
    if (codec == kCodecZstd && differenceCodec > kDifferencesBzip2) return fail("unknown delta difference stream codec");
    if (codec == kCodecPerStream && (windowLog < kMinZstdWindowLog || windowLog > kMaxZstdWindowLog))
        return fail("delta stream window outside 1 KiB to 8 MiB");
    if (codec == kCodecPerStream) {
        // Bit 6: self-copies; bit 7 means nothing yet.
        selfCopies_ = (codecWord & kSelfCopiesBit) != 0;
        if (differenceCodec >> (kStreamCount * kStreamCodecBits + 1) != 0) return fail("unknown codec of a delta stream");
        for (unsigned i = 0; i < kStreamCount; ++i)
            if (streamCodecOf(codecWord, i) > kStreamStored) return fail("unknown codec of a delta stream");
    }
    if ((codec == kCodecZstd || codec == kCodecPerStream) && features > kMaxFeature)
        return fail("unknown delta payload feature");
    if (codec > kCodecPerStream) return fail("unknown delta stream codec");
    std::uint32_t packed[kStreamCount];
    std::uint32_t raw[kStreamCount];
    std::uint64_t total = kHeaderSize;
    for (unsigned i = 0; i < kStreamCount; ++i) {
        packed[i] = le::u32(payload + kStreamsOffset + 8 * i);
        raw[i] = le::u32(payload + kStreamsOffset + 8 * i + 4);
        if ((packed[i] == 0) != (raw[i] == 0)) return fail("delta stream with packed bytes but no raw bytes, or the reverse");
        total += packed[i];
    }
    if (total != payloadSize) return fail("delta stream sizes do not add up to the payload size");
    if (raw[kLiterals] > newSize) return fail("the delta literal stream holds more bytes than the new file");
    // Coded differences take at most two bytes per byte (a lone zero is a zero and a 0).
    if (raw[kDifferences] > 2 * std::uint64_t{newSize})
        return fail("the delta difference stream is longer than twice the new file");
    std::uint64_t at = payloadStart + kHeaderSize;
    for (unsigned i = 0; i < kStreamCount; ++i) {
        const PackedSpan span{&bytes, at, packed[i]};
        if (codec == kCodecZstd)
            streams_[i] = i == kDifferences && differenceCodec == kDifferencesBzip2 ? newBzip2Decoder(span, raw[i])
                                                                                    : newZstdDecoder(span, raw[i], windowLog);
        else if (codec == kCodecPerStream)
            streams_[i] = newStreamDecoder(streamCodecOf(codecWord, i), span, raw[i], windowLog);
        else
            streams_[i] = i == kDifferences ? newBzip2Decoder(span, raw[i]) : newLzma2Decoder(span, raw[i], codecWord);
        if (!streams_[i]) {
            fault_ = "not enough memory to decode a delta payload";
            return Result::noMemory;
        }
        at += packed[i];
    }
    if (ahead_) {
        // Without a thread or its memory, the streams are decoded here as ever.
        streamsAhead_ = StreamsAhead::start(streams_);
        if (streamsAhead_)
            for (unsigned i = 0; i < kStreamCount; ++i) streams_[i] = &streamsAhead_->stream(i);
    }
    opened_ = true;
    if (codec != kCodecLzma2Bzip2 && features != kNoFeatures) {
        features_ = features;
        return scansCopies(features_) ? readScannedHeader() : readReferenceMap();
    }
    return Result::ok;
}

Decoder::Result Decoder::byte(Buffered& in, unsigned char& out, const char* endFault) {
    if (in.drained()) {
        RawStream& stream = *streams_[in.stream];
        const std::size_t fill = std::min<std::size_t>(sizeof in.bytes, stream.rawLeft());
        if (fill == 0) return fail(endFault);
        const Result read = stream.read(in.bytes, fill);
        if (read != Result::ok) return streamResult(read, stream);
        in.at = 0;
        in.end = fill;
    }
    out = in.bytes[in.at++];
    return Result::ok;
}

// Little-endian base 128: seven bits a byte, the high bit set while more follow. AC 02 gives 0x2C
// + (2 << 7) = 300. Five bytes carry 35 bits, so a value can exceed 32 bits and callers must check
// its range before narrowing it. Going through byte() lets a number straddle two buffer fills.
Decoder::Result Decoder::varint(Buffered& in, std::uint64_t& value, const char* endFault, const char* longFault) {
    value = 0;
    for (unsigned i = 0; i < kMaxVarintBytes; ++i) {
        unsigned char next = 0;
        const Result read = byte(in, next, endFault);
        if (read != Result::ok) return read;
        value |= std::uint64_t{next & 0x7Fu} << (7 * i);
        if (!(next & 0x80)) return Result::ok;
    }
    return fail(longFault);
}

Decoder::Result Decoder::next(Instruction& instruction, bool& end) {
    end = false;
    if (!opened_) return fail("delta payload read before it was opened");
    if (described_ == newSize_) {
        end = true;
        return Result::ok;
    }
    std::uint64_t word = 0;
    Result read = varint(control_, word, kControlEnds, kNumberTooLong);
    if (read != Result::ok) return read;
    const unsigned op = static_cast<unsigned>(word & 3);
    const std::uint64_t length = word >> 2;
    if (op == kCopyPredicted && features_ == kNoFeatures) return fail("unknown delta instruction");
    // The control stream holds the runs of a copy with predicted references after its
    // instruction: they are all read before the next one.
    if (runsApart(features_) && predictedLeft_ != 0)
        return fail("delta instruction read before the bytes of the copy before it");
    if (selfCopies_ && word == kSelfCopyEscape) return selfCopy(instruction);
    if (length == 0) return fail("delta instruction of length 0");
    if (length > newSize_ - described_) return fail("delta instructions describe more than the new file's size");
    instruction.op = op;
    instruction.length = static_cast<std::uint32_t>(length);
    instruction.source = 0;
    if (op == kAdd) {
        // The literals claimed and not read yet, against what the stream still holds.
        if (owedLiterals_ + length > streams_[kLiterals]->rawLeft())
            return fail("delta instructions take more literal bytes than the literal stream holds");
        owedLiterals_ += length;
    } else {
        std::uint64_t zigzag = 0;
        read = varint(control_, zigzag, kControlEnds, kNumberTooLong);
        if (read != Result::ok) return read;
        const std::int64_t distance =
            (zigzag & 1) ? -static_cast<std::int64_t>(zigzag >> 1) - 1 : static_cast<std::int64_t>(zigzag >> 1);
        const std::int64_t source = oldCursor_ + distance;
        if (source < 0 || static_cast<std::uint64_t>(source) + length > oldSize_)
            return fail("a delta copy reaches outside the old file");
        if (op == kCopyPredicted) {
            if (owedDifferences_ != 0 || predictedLeft_ != 0)
                return fail("delta instruction read before the bytes of the copy before it");
            predictedNew_ = static_cast<std::uint32_t>(described_);
            predictedOld_ = static_cast<std::uint32_t>(source);
            predictedLeft_ = length;
            startScan();
        }
        if (op == kCopyWithDifferences || op == kCopyPredicted) owedDifferences_ += length;
        instruction.source = static_cast<std::uint32_t>(source);
        oldCursor_ = source + static_cast<std::int64_t>(length);
    }
    described_ += length;
    return Result::ok;
}

// A self-copy reads only bytes produced before it, all of them: its source ends at or before
// its own first byte, so it never reads what it writes, and a reader may take it whole from
// the file being written.
Decoder::Result Decoder::selfCopy(Instruction& instruction) {
    std::uint64_t length = 0;
    Result read = varint(control_, length, kControlEnds, kNumberTooLong);
    if (read != Result::ok) return read;
    if (length == 0) return fail("delta instruction of length 0");
    if (length > newSize_ - described_) return fail("delta instructions describe more than the new file's size");
    std::uint64_t distance = 0;
    read = varint(control_, distance, kControlEnds, kNumberTooLong);
    if (read != Result::ok) return read;
    if (distance > described_) return fail("a self-copy reaches before the new file's first byte");
    if (distance < length) return fail("a self-copy overlaps the bytes it produces");
    instruction.op = kSelfCopy;
    instruction.length = static_cast<std::uint32_t>(length);
    instruction.source = static_cast<std::uint32_t>(described_ - distance);
    described_ += length;
    return Result::ok;
}

// Decodes `size` difference bytes, adding them to `out` or, when kAdd is false, just consuming
// them. In here kAdd is this parameter and hides the instruction constant that next() uses. A
// non-zero byte is a difference; a zero starts a run of unchanged bytes and is followed by the
// run's length less one. So 05 00 03 07 adds 5 to one byte, leaves four alone and adds 7 to the
// sixth.
template <bool kAdd>
Decoder::Result Decoder::takeDifferences(unsigned char* out, std::size_t size) {
    if (size > owedDifferences_) return fail("difference bytes read beyond what the instructions claim");
    owedDifferences_ -= size;
    constexpr const char* kLongRun = "a zero run's length takes more than 5 bytes";
    // Room for a word of bytes, or a zero and the longest run length, read without a check.
    constexpr std::size_t kSlack = 8 + 1 + kMaxVarintBytes;
    std::size_t at = 0;  // into `out`, which a skip does not have
    while (size > 0) {
        // A run may outlast the call that met it; what is left stays in zeroRun_ for the next
        // call, which may serve another instruction.
        if (zeroRun_ > 0) {
            // Zeros change nothing.
            const std::size_t zeros = static_cast<std::size_t>(std::min<std::uint64_t>(zeroRun_, size));
            at += zeros;
            size -= zeros;
            zeroRun_ -= zeros;
            continue;
        }
        if (coded_.drained()) {
            unsigned char first = 0;
            const Result read = byte(coded_, first, kDifferencesEnd);
            if (read != Result::ok) return read;
            --coded_.at;  // refilled: taken below with the rest
        }
        // Most of the stream: a few changed bytes, then a zero and the length of its run, taken
        // a unit at a time while the buffer holds the longest unit and the output a word. The
        // next unit's place hangs on this one's bytes alone: a short run length is taken out of
        // the word already loaded rather than read again.
        const unsigned char* coded = coded_.bytes + coded_.at;
        // With kSlack bytes or fewer in the buffer this equals the current position, so the fast
        // loop is not entered and the pointer never falls before the buffer's start.
        const unsigned char* const fastEnd = coded_.bytes + coded_.end - std::min(coded_.end - coded_.at, kSlack);
        while (size >= 8 && coded < fastEnd) {
            const std::uint64_t word = load64(coded);
            const unsigned n = nonZeroPrefix(word);
            if (kAdd) addBytes8(out + at, word, n);
            at += n;
            size -= n;
            if (n == 8) {
                coded += 8;
                continue;
            }
            std::uint64_t length = 0;
            const unsigned char* number = coded + n + 1;
            // At n == 7 the length byte lies outside the loaded word and the shift would be 64,
            // which is undefined, so that case reads from the buffer, as lengths of several bytes
            // do.
            if (n < 7 && !(word >> (8 * (n + 1)) & 0x80)) {
                length = word >> (8 * (n + 1)) & 0x7F;
                coded = number + 1;
            } else {
                unsigned i = 0;
                for (; i < kMaxVarintBytes; ++i) {
                    length |= std::uint64_t{number[i] & 0x7Fu} << (7 * i);
                    if (!(number[i] & 0x80)) break;
                }
                if (i == kMaxVarintBytes) return fail(kLongRun);
                coded = number + i + 1;
            }
            const std::uint64_t run = length + 1;
            // With 10 bytes still wanted, a run of 25 fills them and leaves 15 in zeroRun_. An
            // exact fit leaves 0.
            if (run >= size) {
                zeroRun_ = run - size;
                at += size;
                size = 0;
                break;
            }
            at += static_cast<std::size_t>(run);
            size -= static_cast<std::size_t>(run);
        }
        // The loop moved only the local pointer; the position must be stored before drained(),
        // byte() or varint() looks at the buffer.
        coded_.at = static_cast<std::size_t>(coded - coded_.bytes);
        if (size == 0 || zeroRun_ > 0 || coded_.drained()) continue;
        // The buffer's last bytes, one unit at a time: a unit may go on in the next fill.
        const std::size_t held = coded_.end - coded_.at;
        if (coded[0] != 0) {
            // Stops at whichever ends first, the buffered bytes or the request; the outer loop
            // then refills or finishes.
            const std::size_t limit = std::min(held, size);
            std::size_t n = 0;
            for (; n < limit && coded[n] != 0; ++n)
                if (kAdd) out[at + n] = static_cast<unsigned char>(out[at + n] + coded[n]);
            at += n;
            size -= n;
            coded_.at += n;
            continue;
        }
        // A zero starts a run: its length less one follows as a number.
        ++coded_.at;
        std::uint64_t length = 0;
        // The number may begin in this buffer and end in the next fill, which is why it goes
        // through varint() and not through `coded`, whose bytes a refill replaces.
        const Result read = varint(coded_, length, kDifferencesEnd, kLongRun);
        if (read != Result::ok) return read;
        zeroRun_ = length + 1;
    }
    return Result::ok;
}

// `out` must already hold the old file's bytes for this range, as the differences are added in
// place.
Decoder::Result Decoder::addDifferences(unsigned char* out, std::size_t size) { return takeDifferences<true>(out, size); }

Decoder::Result Decoder::skipDifferences(std::size_t size) { return takeDifferences<false>(nullptr, size); }

// Reads from the stream straight into `out` with no buffer between, so rawLeft() is exact when
// next() weighs new claims against it.
Decoder::Result Decoder::literals(unsigned char* out, std::size_t size) {
    if (size > owedLiterals_) return fail("literal bytes read beyond what the instructions claim");
    const Result read = streams_[kLiterals]->read(out, size);
    if (read != Result::ok) return streamResult(read, *streams_[kLiterals]);
    owedLiterals_ -= size;
    return Result::ok;
}

// Raw bytes of `in` that no instruction took: its next byte is decoded first, so that a
// stream that decodes to fewer bytes than its raw size is that stream's fault, wherever its
// 16 KiB pieces happen to end, and only bytes that are there are the instructions' fault.
Decoder::Result Decoder::unclaimed(Buffered& in, const char* fault) {
    if (in.drained()) {
        if (streams_[in.stream]->rawLeft() == 0) return Result::ok;
        unsigned char next = 0;
        const Result read = byte(in, next, fault);
        if (read != Result::ok) return read;
    }
    return fail(fault);
}

Decoder::Result Decoder::finish() {
    if (!opened_) return fail("delta payload read before it was opened");
    if (described_ != newSize_) return fail("delta instructions describe less than the new file's size");
    if (const Result left = unclaimed(control_, "the control stream holds bytes after the last instruction");
        left != Result::ok)
        return left;
    if (owedDifferences_ != 0 || owedLiterals_ != 0) return fail("claimed bytes were not read");
    if (zeroRun_ != 0) return fail("a zero run of the difference stream reaches past the last instruction");
    if (fieldKind_ != 0 || fieldAt_ != fieldEnd_) return fail("a predicted reference reaches past its copy");
    if (const Result left = unclaimed(coded_, "the difference stream holds bytes no instruction takes"); left != Result::ok)
        return left;
    if (streams_[kLiterals]->rawLeft() != 0) {
        unsigned char next = 0;
        const Result read = streams_[kLiterals]->read(&next, 1);
        if (read != Result::ok) return streamResult(read, *streams_[kLiterals]);
        return fail("the literal stream holds bytes no instruction takes");
    }
    for (unsigned i = 0; i < kStreamCount; ++i) {
        const Result ended = streams_[i]->end();
        if (ended != Result::ok) return streamResult(ended, *streams_[i]);
    }
    return Result::ok;
}

const char* Check::begin(package::ByteSource& bytes, std::uint64_t payloadStart, std::uint32_t payloadSize,
                         std::uint32_t oldSize, std::uint32_t newSize) {
    // On the heap: the decoder's windows and buffers are large for a stack.
    decoder_.reset(new (std::nothrow) Decoder());
    left_ = 0;
    if (!decoder_) return "not enough memory to decode a delta payload";
    if (decoder_->open(bytes, payloadStart, payloadSize, oldSize, newSize) != Decoder::Result::ok) return end();
    return nullptr;
}

// The fault text is fetched before the decoder that holds it is freed. Afterwards decoder_ is
// null, so more() must not be called again without a new begin().
const char* Check::end() {
    const char* fault = decoder_->fault();
    decoder_.reset();
    return fault;
}

const char* Check::more(std::uint64_t budget, bool& done) {
    done = false;
    std::uint64_t spent = 0;
    while (spent < budget) {
        if (left_ == 0) {
            bool last = false;
            if (decoder_->next(instruction_, last) != Decoder::Result::ok) return end();
            if (last) {
                if (decoder_->finish() != Decoder::Result::ok) return end();
                decoder_.reset();
                done = true;
                return nullptr;
            }
            // Copies carry no bytes of the payload: only their bounds are checked.
            left_ = instruction_.op == kCopy || instruction_.op == kSelfCopy ? 0 : instruction_.length;
            spent += 16;  // an instruction's own cost, so that copies alone end a piece too
        }
        const std::size_t piece = std::min<std::size_t>(left_, sizeof scratch_);
        if (piece == 0) continue;
        const Decoder::Result read = instruction_.op == kAdd             ? decoder_->literals(scratch_, piece)
                                     : instruction_.op == kCopyPredicted ? decoder_->addPredicted(nullptr, piece, nullptr, 3)
                                                                         : decoder_->skipDifferences(piece);
        if (read != Decoder::Result::ok) return end();
        left_ -= static_cast<std::uint32_t>(piece);
        spent += piece;
    }
    return nullptr;
}

const char* check(package::ByteSource& bytes, std::uint64_t payloadStart, std::uint32_t payloadSize,
                  std::uint32_t oldSize, std::uint32_t newSize) {
    // On the heap because scratch_ is part of the object.
    std::unique_ptr<Check> owned(new (std::nothrow) Check());
    if (!owned) return "not enough memory to decode a delta payload";
    if (const char* fault = owned->begin(bytes, payloadStart, payloadSize, oldSize, newSize)) return fault;
    for (bool done = false; !done;)
        if (const char* fault = owned->more(UINT64_MAX, done)) return fault;
    return nullptr;
}

const char* check(const unsigned char* payload, std::uint32_t payloadSize, std::uint32_t oldSize,
                  std::uint32_t newSize) {
    package::MemoryBytes bytes(payload, payloadSize);
    return check(bytes, 0, payloadSize, oldSize, newSize);
}

}  // namespace delta
