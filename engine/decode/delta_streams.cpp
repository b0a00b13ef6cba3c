// What every compressed stream of a delta payload must satisfy, whatever its codec: exactly
// its raw size, its end mark right after the last raw byte, and nothing after that inside its
// packed size.
#include "decode/delta_streams.h"

#include "format/delta_format.h"

namespace delta {

// Drives a codec over one packed span so that it yields exactly the declared raw size and then an
// end mark. Callers take bytes with read() until rawLeft_ is zero, then call end(), which refuses
// a stream with raw bytes left. Both set the codec up on first need through start(), where a
// failed begin() leaves started_ clear, and both pull data through step(), which shares one input
// window and its position between them. ended_ carries over from read() to end(), so an end mark
// that arrived with the last bytes is not looked for again.
Result StreamDecoder::start() {
    if (started_) return Result::ok;
    const Result begun = begin();
    if (begun == Result::ok) started_ = true;
    return begun;
}

StreamDecoder::Step StreamDecoder::step(unsigned char* out, std::size_t size, std::size_t& produced, bool& consumed,
                                         bool& unreadable) {
    unreadable = false;
    // Refilling waits until the codec has taken the whole window, so no untaken byte is
    // overwritten. A packed size of 20000 comes in as 16384 bytes, then 3616. Once everything is
    // fetched the codec is still called, with no input, so it can hand out output it holds back.
    if (windowAt_ == windowEnd_ && fetched_ != packed_.size) {
        const std::uint32_t left = packed_.size - fetched_;
        const std::size_t fill = left < sizeof window_ ? left : sizeof window_;
        if (!packed_.bytes->read(packed_.start + fetched_, window_, fill)) {
            unreadable = true;
            return Step::error;
        }
        fetched_ += static_cast<std::uint32_t>(fill);
        windowAt_ = 0;
        windowEnd_ = fill;
    }
    std::size_t taken = 0;
    const Step result = decode(window_ + windowAt_, windowEnd_ - windowAt_, taken, out, size, produced);
    windowAt_ += taken;
    consumed = taken != 0;
    return result;
}

Result StreamDecoder::read(unsigned char* out, std::size_t size) {
    if (size == 0) return Result::ok;
    if (size > rawLeft_) return damaged("a stream holds fewer bytes than its raw size says");
    const Result started = start();
    if (started != Result::ok) return started;
    std::size_t done = 0;
    while (done < size) {
        std::size_t produced = 0;
        bool consumed = false;
        bool unreadable = false;
        const Step step = this->step(out + done, size - done, produced, consumed, unreadable);
        // Tested before the step's value, because a failed package read also returns Step::error
        // and would otherwise be reported as bad compressed data.
        if (unreadable) return damaged("the package cannot be read");
        done += produced;
        if (step == Step::noMemory) return noMemory();
        if (step == Step::streamEnd) {
            // The end mark may come with the last bytes.
            if (done != size || size != rawLeft_) return damaged("a stream ends before its raw size");
            ended_ = true;
            break;
        }
        if (step == Step::error) return damaged("a stream does not decode (damaged compressed data)");
        // Without this check, a call that neither takes nor produces anything would repeat
        // forever.
        if (!consumed && produced == 0) return damaged("a stream's compressed data ends before its raw size");
    }
    rawLeft_ -= static_cast<std::uint32_t>(size);
    return Result::ok;
}

Result StreamDecoder::end() {
    if (rawLeft_ != 0) return damaged("a stream holds bytes no instruction takes");
    if (packed_.size == 0) return Result::ok;
    const Result started = start();
    if (started != Result::ok) return started;
    // One byte of room is enough to expose surplus output, since producing anything at all here is
    // damage.
    unsigned char spare = 0;
    while (!ended_) {
        std::size_t produced = 0;
        bool consumed = false;
        bool unreadable = false;
        const Step step = this->step(&spare, 1, produced, consumed, unreadable);
        if (unreadable) return damaged("the package cannot be read");
        if (step == Step::noMemory) return noMemory();
        if (produced != 0) return damaged("a stream decodes to more bytes than its raw size");
        if (step == Step::streamEnd) ended_ = true;
        if (step == Step::error) return damaged("a stream does not decode (damaged compressed data)");
        if (!ended_ && !consumed) return damaged("a stream's compressed data has no end mark");
    }
    if (inputLeft()) return damaged("bytes follow a stream's end inside its packed size");
    return Result::ok;
}

StreamDecoder* newStreamDecoder(unsigned codec, const PackedSpan& packed, std::uint32_t rawSize, unsigned windowLog) {
    if (codec == kStreamLzma2) return newLzma2Decoder(packed, rawSize, std::uint32_t{1} << windowLog);
    if (codec == kStreamBzip2) return newBzip2Decoder(packed, rawSize);
    if (codec == kStreamStored) return newStoredDecoder(packed, rawSize);
    return newZstdDecoder(packed, rawSize, windowLog);
}

}  // namespace delta
