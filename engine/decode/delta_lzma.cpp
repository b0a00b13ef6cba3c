// A raw LZMA2 stream of a delta payload, decoded with liblzma.
#include <lzma.h>

#include <algorithm>
#include <new>

#include "format/delta_format.h"
#include "decode/delta_streams.h"

namespace delta {

namespace {

// Wraps one liblzma stream: begin sets it up, decode moves it forward by whatever input and output
// room each call gives, and the destructor releases it.
class Lzma2Decoder final : public StreamDecoder {
public:
    Lzma2Decoder(const PackedSpan& packed, std::uint32_t rawSize, std::uint32_t dictionary)
        : StreamDecoder(packed, rawSize), dictionary_(dictionary) {}
    ~Lzma2Decoder() override {
        if (started_) lzma_end(&stream_);
    }

private:
    Result begin() override {
        lzma_options_lzma options;
        // A nonzero return means the preset is unsupported. The preset fills every option, so only
        // the dictionary size needs replacing.
        if (lzma_lzma_preset(&options, 0)) return damaged("the compression library has no LZMA2");
        // Distances never reach before the stream's first byte: a smaller dictionary serves.
        options.dict_size = std::max(kMinDictionary, std::min(dictionary_, rawLeft_));
        // Raw LZMA2 carries no header, so the dictionary size has to come from outside the stream.
        // The second entry ends the filter list.
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        const lzma_ret ret = lzma_raw_decoder(&stream_, filters);
        if (ret == LZMA_MEM_ERROR) return noMemory();
        if (ret != LZMA_OK) return damaged("a stream cannot be set up for decoding");
        return Result::ok;
    }

    Step decode(const unsigned char* in, std::size_t inSize, std::size_t& taken, unsigned char* out, std::size_t size,
                std::size_t& produced) override {
        stream_.next_in = in;
        stream_.avail_in = inSize;
        stream_.next_out = out;
        stream_.avail_out = size;
        const lzma_ret ret = lzma_code(&stream_, LZMA_RUN);
        // Both counts come from the room left, before the result is judged: 4096 offered with 96
        // left means 4000 produced.
        produced = size - stream_.avail_out;
        taken = inSize - stream_.avail_in;
        if (ret == LZMA_MEM_ERROR) return Step::noMemory;
        if (ret == LZMA_STREAM_END) return Step::streamEnd;
        // Repeated calls without progress make liblzma return LZMA_BUF_ERROR, which lands here as
        // an error.
        return ret == LZMA_OK ? Step::ok : Step::error;
    }

    std::uint32_t dictionary_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

// Returns null when the allocation fails; otherwise the caller owns the decoder.
StreamDecoder* newLzma2Decoder(const PackedSpan& packed, std::uint32_t rawSize, std::uint32_t dictionary) {
    return new (std::nothrow) Lzma2Decoder(packed, rawSize, dictionary);
}

}  // namespace delta
