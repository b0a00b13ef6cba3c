// A raw LZMA2 stream of a delta payload, decoded with liblzma.
#include <lzma.h>

#include <algorithm>
#include <new>

#include "delta_format.h"
#include "delta_streams.h"

namespace delta {

namespace {

// Decodes one headerless LZMA2 stream from packed bytes in memory and holds it to its raw size.
// Setup waits for the first call that needs the codec, and liblzma's stream structure then keeps
// the input position between calls, so the packed bytes must outlast the decoding. Reads lower the
// count of owed bytes when they complete; after it reaches zero, the closing check runs the codec
// on to its end mark and refuses leftover input.
class Lzma2Decoder final : public StreamDecoder {
public:
    Lzma2Decoder(const unsigned char* packed, std::uint32_t packedSize, std::uint32_t rawSize, std::uint32_t dictionary)
        : StreamDecoder(packed, packedSize, rawSize), dictionary_(dictionary) {}
    ~Lzma2Decoder() override {
        if (started_) lzma_end(&stream_);
    }

    Result read(unsigned char* out, std::size_t size) override {
        if (size == 0) return Result::ok;
        if (size > rawLeft_) return damaged("a stream holds fewer bytes than its raw size says");
        // begun_ only passes the result on: after a failure started_ stays false, so the next call
        // attempts the setup again.
        if (!started_ && begin() != Result::ok) return begun_;
        stream_.next_out = out;
        // liblzma counts output room in size_t, so the whole request fits in one go.
        stream_.avail_out = size;
        while (stream_.avail_out > 0) {
            const std::size_t inBefore = stream_.avail_in;
            const std::size_t outBefore = stream_.avail_out;
            const lzma_ret ret = lzma_code(&stream_, LZMA_RUN);
            if (ret == LZMA_MEM_ERROR) return noMemory();
            // rawLeft_ is not lowered until the loop is over, so it still holds what was owed when
            // this read began.
            if (ret == LZMA_STREAM_END) {
                // The end mark may come with the last bytes.
                if (stream_.avail_out != 0 || size != rawLeft_) return damaged("a stream ends before its raw size");
                ended_ = true;
                break;
            }
            if (ret != LZMA_OK) return damaged("a stream does not decode (damaged compressed data)");
            // liblzma returns LZMA_OK for a first call without progress and an error only for the
            // next, so this catches exhausted input at once.
            if (stream_.avail_in == inBefore && stream_.avail_out == outBefore)
                return damaged("a stream's compressed data ends before its raw size");
        }
        rawLeft_ -= static_cast<std::uint32_t>(size);
        return Result::ok;
    }

    Result end() override {
        if (rawLeft_ != 0) return damaged("a stream holds bytes no instruction takes");
        if (packedSize_ == 0) return Result::ok;
        if (!started_ && begin() != Result::ok) return begun_;
        // The decoder gets room for one byte too many; using it proves the stream is longer than
        // its raw size.
        unsigned char spare = 0;
        while (!ended_) {
            stream_.next_out = &spare;
            stream_.avail_out = 1;
            const std::size_t inBefore = stream_.avail_in;
            const lzma_ret ret = lzma_code(&stream_, LZMA_RUN);
            if (ret == LZMA_MEM_ERROR) return noMemory();
            // Comes before the end mark is looked at, so a surplus byte delivered along with the
            // mark is not missed.
            if (stream_.avail_out == 0) return damaged("a stream decodes to more bytes than its raw size");
            if (ret == LZMA_STREAM_END) ended_ = true;
            if (ret != LZMA_OK && ret != LZMA_STREAM_END)
                return damaged("a stream does not decode (damaged compressed data)");
            if (!ended_ && stream_.avail_in == inBefore) return damaged("a stream's compressed data has no end mark");
        }
        if (stream_.avail_in != 0) return damaged("bytes follow a stream's end inside its packed size");
        return Result::ok;
    }

private:
    Result begin() {
        // No read has completed before setup, so rawLeft_ is still the full raw size and bounds
        // the dictionary correctly.
        lzma_options_lzma options;
        // The preset call returns true on failure. It fills in all the options, of which the
        // dictionary size is then replaced.
        if (lzma_lzma_preset(&options, 0)) return begun_ = damaged("the compression library has no LZMA2");
        // Distances never reach before the stream's first byte: a smaller dictionary serves.
        options.dict_size = std::max(kMinDictionary, std::min(dictionary_, rawLeft_));
        // A raw stream carries no header naming its filters, so the chain is given here; the
        // LZMA_VLI_UNKNOWN entry ends it.
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        const lzma_ret ret = lzma_raw_decoder(&stream_, filters);
        if (ret == LZMA_MEM_ERROR) return begun_ = noMemory();
        if (ret != LZMA_OK) return begun_ = damaged("a stream cannot be set up for decoding");
        // Set only now, so the destructor calls lzma_end only for a decoder that was set up.
        started_ = true;
        stream_.next_in = packed_;
        stream_.avail_in = packedSize_;
        return begun_ = Result::ok;
    }

    std::uint32_t dictionary_;
    // liblzma requires this initial value before the structure is first used.
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool started_ = false;
    bool ended_ = false;
    Result begun_ = Result::ok;
};

}  // namespace

StreamDecoder* newLzma2Decoder(const unsigned char* packed, std::uint32_t packedSize, std::uint32_t rawSize,
                               std::uint32_t dictionary) {
    return new (std::nothrow) Lzma2Decoder(packed, packedSize, rawSize, dictionary);
}

}  // namespace delta
