// The compressed streams of a delta payload, each a span of the package read through a window
// and decoded to exactly its raw size: zstd (codec 1; its differences zstd or bzip2), or in
// earlier payloads LZMA2 (instructions, literals) and bzip2 (difference bytes), or each
// stream its own of the three, or stored as it is (codec 2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/byte_source.h"

namespace delta {

// Where a stream's packed bytes lie in the package.
struct PackedSpan {
    package::ByteSource* bytes;
    std::uint64_t start;
    std::uint32_t size;
};

enum class Result { ok, damaged, noMemory };

// What the payload reader takes of a stream: its raw bytes in order, then its end.
class RawStream {
public:
    virtual ~RawStream() = default;
    // The next `size` raw bytes; more than are left is damage.
    virtual Result read(unsigned char* out, std::size_t size) = 0;
    // All raw bytes were read: the compressed data must end here, with nothing after it.
    virtual Result end() = 0;
    virtual std::uint32_t rawLeft() const = 0;
    // Why the last call failed.
    virtual const char* fault() const = 0;
};

// One stream's bookkeeping (raw size, end mark, what may follow it); each codec supplies
// setting up and one decoding call.
class StreamDecoder : public RawStream {
public:
    Result read(unsigned char* out, std::size_t size) override;
    Result end() override;
    std::uint32_t rawLeft() const override { return rawLeft_; }
    const char* fault() const override { return fault_; }

protected:
    StreamDecoder(const PackedSpan& packed, std::uint32_t rawSize) : packed_(packed), rawLeft_(rawSize) {}

    enum class Step { ok, streamEnd, noMemory, error };
    // The codec set up; a failure has set fault_.
    virtual Result begin() = 0;
    // One call of the codec with `inSize` packed bytes at `in`, into at most `size` bytes at
    // `out`: how many it took and how many it produced.
    virtual Step decode(const unsigned char* in, std::size_t inSize, std::size_t& taken, unsigned char* out,
                        std::size_t size, std::size_t& produced) = 0;
    Result damaged(const char* why) {
        fault_ = why;
        return Result::damaged;
    }
    Result noMemory() {
        fault_ = "not enough memory to decode a delta payload";
        return Result::noMemory;
    }

    PackedSpan packed_;
    std::uint32_t rawLeft_;
    const char* fault_ = nullptr;
    bool started_ = false;

private:
    Result start();
    // One codec call, the window refilled from the package first when the codec took it all;
    // `consumed` when the codec took input.
    Step step(unsigned char* out, std::size_t size, std::size_t& produced, bool& consumed, bool& unreadable);
    bool inputLeft() const { return windowAt_ != windowEnd_ || fetched_ != packed_.size; }
    bool ended_ = false;
    std::uint32_t fetched_ = 0;  // packed bytes read into the window so far
    std::size_t windowAt_ = 0;
    std::size_t windowEnd_ = 0;
    unsigned char window_[16384];
};

// nullptr when out of memory. A stream of raw size 0 has no packed bytes and needs no codec:
// both factories accept it.
StreamDecoder* newLzma2Decoder(const PackedSpan& packed, std::uint32_t rawSize, std::uint32_t dictionary);
StreamDecoder* newBzip2Decoder(const PackedSpan& packed, std::uint32_t rawSize);
StreamDecoder* newZstdDecoder(const PackedSpan& packed, std::uint32_t rawSize, unsigned windowLog);
// Its raw bytes as they are: packed size and raw size the same.
StreamDecoder* newStoredDecoder(const PackedSpan& packed, std::uint32_t rawSize);
// Codec 2: a stream of StreamCodec `codec`, zstd windows and the LZMA2 dictionary 2^windowLog.
StreamDecoder* newStreamDecoder(unsigned codec, const PackedSpan& packed, std::uint32_t rawSize, unsigned windowLog);

}  // namespace delta
