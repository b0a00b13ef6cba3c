// The compressed streams of a delta payload, each held whole in the payload and decoded to
// exactly its raw size: LZMA2 (instructions, literals) and bzip2 (difference bytes, which are
// sparse values in long zero runs, where bzip2 compresses best).
#pragma once

#include <cstddef>
#include <cstdint>

namespace delta {

enum class Result { ok, damaged, noMemory };

// One stream's bookkeeping (raw size, end mark, what may follow it); each codec supplies
// setting up and one decoding call.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    // The next `size` raw bytes; more than are left is damage.
    Result read(unsigned char* out, std::size_t size);
    // All raw bytes were read: the compressed data must end here, with nothing after it.
    Result end();
    std::uint32_t rawLeft() const { return rawLeft_; }
    const char* fault() const { return fault_; }

protected:
    StreamDecoder(const unsigned char* packed, std::uint32_t packedSize, std::uint32_t rawSize)
        : packed_(packed), packedSize_(packedSize), rawLeft_(rawSize) {}

    enum class Step { ok, streamEnd, noMemory, error };
    // The codec set up over the packed bytes; a failure has set fault_.
    virtual Result begin() = 0;
    // One call of the codec into at most `size` bytes at `out`: how many it produced and
    // whether it took any input.
    virtual Step decode(unsigned char* out, std::size_t size, std::size_t& produced, bool& consumed) = 0;
    // Packed bytes the codec has not taken.
    virtual bool inputLeft() const = 0;
    Result damaged(const char* why) {
        fault_ = why;
        return Result::damaged;
    }
    Result noMemory() {
        fault_ = "not enough memory to decode a delta payload";
        return Result::noMemory;
    }

    const unsigned char* packed_;
    std::uint32_t packedSize_;
    std::uint32_t rawLeft_;
    const char* fault_ = nullptr;
    bool started_ = false;

private:
    Result start();
    bool ended_ = false;
};

// nullptr when out of memory. A stream of raw size 0 has no packed bytes and needs no codec:
// both factories accept it.
StreamDecoder* newLzma2Decoder(const unsigned char* packed, std::uint32_t packedSize, std::uint32_t rawSize,
                               std::uint32_t dictionary);
StreamDecoder* newBzip2Decoder(const unsigned char* packed, std::uint32_t packedSize, std::uint32_t rawSize);

}  // namespace delta
