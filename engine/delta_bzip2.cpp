// The bzip2 stream of a delta payload (its difference bytes), decoded with libbz2. On Windows
// bzlib.h brings in the system header itself; this file uses none of it.
// Debian's bzlib.h declares the library's functions for static linking (BZ_EXPORT) unless told
// it is imported from a DLL.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "delta_streams.h"

namespace delta {

namespace {

// Decodes one bzip2 stream from packed bytes in memory, in pieces of the caller's choosing, and
// checks that the compressed data ends exactly where the raw size does. The first call that needs
// the codec sets it up, and the library's stream structure then carries the input position from
// call to call, so the packed bytes must stay in place until decoding is over. Once reads have
// brought the count of owed bytes to zero, the closing check looks for the end mark and for
// leftover input.
class Bzip2Decoder final : public StreamDecoder {
public:
    Bzip2Decoder(const unsigned char* packed, std::uint32_t packedSize, std::uint32_t rawSize)
        : StreamDecoder(packed, packedSize, rawSize) {}
    ~Bzip2Decoder() override {
        // The library has state to release only after a successful setup, which is when started_
        // is set.
        if (started_) BZ2_bzDecompressEnd(&stream_);
    }

    Result read(unsigned char* out, std::size_t size) override {
        if (size == 0) return Result::ok;
        if (size > rawLeft_) return damaged("a stream holds fewer bytes than its raw size says");
        if (!started_) {
            const Result begun = begin();
            if (begun != Result::ok) return begun;
        }
        while (size > 0) {
            // The library counts output room in an unsigned int, which may be narrower than
            // size_t.
            const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(size, UINT_MAX));
            stream_.next_out = reinterpret_cast<char*>(out);
            stream_.avail_out = piece;
            while (stream_.avail_out > 0) {
                const unsigned inBefore = stream_.avail_in;
                const unsigned outBefore = stream_.avail_out;
                const int ret = BZ2_bzDecompress(&stream_);
                if (ret == BZ_MEM_ERROR) return noMemory();
                if (ret == BZ_STREAM_END) {
                    // size and rawLeft_ shrink together piece by piece, so they are equal only
                    // when this read asks for all that is owed. With 100 owed, a read of 40 that
                    // meets the end mark is damage.
                    if (stream_.avail_out != 0 || size != rawLeft_) return damaged("a stream ends before its raw size");
                    ended_ = true;
                    // Leaves the inner loop only; the counts below still have to be settled for
                    // this piece.
                    break;
                }
                if (ret != BZ_OK) return damaged("a stream does not decode (damaged compressed data)");
                // libbz2 answers BZ_OK even when it has run out of input, so a call that moves
                // neither count is the sign of cut-off data, and without this test the loop would
                // not finish.
                if (stream_.avail_in == inBefore && stream_.avail_out == outBefore)
                    return damaged("a stream's compressed data ends before its raw size");
            }
            out += piece;
            size -= piece;
            rawLeft_ -= piece;
        }
        return Result::ok;
    }

    Result end() override {
        if (rawLeft_ != 0) return damaged("a stream holds bytes no instruction takes");
        if (packedSize_ == 0) return Result::ok;
        if (!started_) {
            const Result begun = begin();
            if (begun != Result::ok) return begun;
        }
        // Room for one byte beyond the raw size: if the library fills it, the stream is too long.
        char spare = 0;
        while (!ended_) {
            stream_.next_out = &spare;
            stream_.avail_out = 1;
            const unsigned inBefore = stream_.avail_in;
            const int ret = BZ2_bzDecompress(&stream_);
            if (ret == BZ_MEM_ERROR) return noMemory();
            if (stream_.avail_out == 0) return damaged("a stream decodes to more bytes than its raw size");
            if (ret == BZ_STREAM_END) ended_ = true;
            if (ret != BZ_OK && ret != BZ_STREAM_END) return damaged("a stream does not decode (damaged compressed data)");
            // Taking input without giving output is normal here, as the stream's closing bytes are
            // still being read; only a call that takes nothing shows the mark is missing.
            if (!ended_ && stream_.avail_in == inBefore) return damaged("a stream's compressed data has no end mark");
        }
        if (stream_.avail_in != 0) return damaged("bytes follow a stream's end inside its packed size");
        return Result::ok;
    }

private:
    Result begin() {
        // Null allocator pointers make libbz2 use its default allocation, and they must be in
        // place before the setup call.
        stream_ = bz_stream{};
        const int ret = BZ2_bzDecompressInit(&stream_, 0, 0);
        if (ret == BZ_MEM_ERROR) return noMemory();
        if (ret != BZ_OK) return damaged("a stream cannot be set up for decoding");
        started_ = true;
        // const_cast: the library's input pointer is not const, but it never writes through it.
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(packed_));
        stream_.avail_in = packedSize_;
        return Result::ok;
    }

    bz_stream stream_{};
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace

StreamDecoder* newBzip2Decoder(const unsigned char* packed, std::uint32_t packedSize, std::uint32_t rawSize) {
    // The codec is not set up here, so a setup failure appears at the first read or end that needs
    // it.
    return new (std::nothrow) Bzip2Decoder(packed, packedSize, rawSize);
}

}  // namespace delta
