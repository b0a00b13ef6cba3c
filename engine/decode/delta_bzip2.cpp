// The bzip2 stream of a delta payload (its difference bytes), decoded with libbz2. On Windows
// bzlib.h brings in the system header itself; this file uses none of it.
// Debian's bzlib.h declares the library's functions for static linking (BZ_EXPORT) unless told
// it is imported from a DLL.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <bzlib.h>

#include <new>

#include "decode/delta_streams.h"

namespace delta {

namespace {

class Bzip2Decoder final : public StreamDecoder {
public:
    Bzip2Decoder(const PackedSpan& packed, std::uint32_t rawSize) : StreamDecoder(packed, rawSize) {}
    ~Bzip2Decoder() override {
        if (started_) BZ2_bzDecompressEnd(&stream_);
    }

private:
    Result begin() override {
        stream_ = bz_stream{};
        const int ret = BZ2_bzDecompressInit(&stream_, 0, 0);
        if (ret == BZ_MEM_ERROR) return noMemory();
        if (ret != BZ_OK) return damaged("a stream cannot be set up for decoding");
        return Result::ok;
    }

    // The raw sizes are 32-bit, so one call never asks for more than the library's unsigned.
    // The window is small, so `inSize` fits the library's unsigned too.
    Step decode(const unsigned char* in, std::size_t inSize, std::size_t& taken, unsigned char* out, std::size_t size,
                std::size_t& produced) override {
        // const_cast: the library's input pointer is not const, but it never writes through it.
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
        stream_.avail_in = static_cast<unsigned>(inSize);
        stream_.next_out = reinterpret_cast<char*>(out);
        stream_.avail_out = static_cast<unsigned>(size);
        const int ret = BZ2_bzDecompress(&stream_);
        produced = size - stream_.avail_out;
        taken = inSize - stream_.avail_in;
        if (ret == BZ_MEM_ERROR) return Step::noMemory;
        if (ret == BZ_STREAM_END) return Step::streamEnd;
        return ret == BZ_OK ? Step::ok : Step::error;
    }

    bz_stream stream_{};
};

}  // namespace

StreamDecoder* newBzip2Decoder(const PackedSpan& packed, std::uint32_t rawSize) {
    return new (std::nothrow) Bzip2Decoder(packed, rawSize);
}

}  // namespace delta
