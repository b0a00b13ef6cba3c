// A zstd stream of a delta payload (codec 1), decoded with libzstd: one frame, no window
// larger than the payload's codec word allows.
#include <zstd.h>
#include <zstd_errors.h>

#include <new>

#include "decode/delta_streams.h"
#include "format/le_bytes.h"

namespace delta {

namespace {

constexpr std::uint32_t kFrameMagic = 0xFD2FB528u;

class ZstdDecoder final : public StreamDecoder {
public:
    ZstdDecoder(const PackedSpan& packed, std::uint32_t rawSize, unsigned windowLog)
        : StreamDecoder(packed, rawSize), windowLog_(windowLog) {}
    ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }

private:
    Result begin() override {
        stream_ = ZSTD_createDStream();
        if (!stream_) return noMemory();
        if (ZSTD_isError(ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, static_cast<int>(windowLog_))))
            return damaged("a stream cannot be set up for decoding");
        return Result::ok;
    }

    Step decode(const unsigned char* in, std::size_t inSize, std::size_t& taken, unsigned char* out, std::size_t size,
                std::size_t& produced) override {
        taken = 0;
        produced = 0;
        // Past the end of its frame the library would start another: the stream ended there.
        if (frameEnded_) return Step::streamEnd;
        // A skippable frame or a legacy format would pass the library; the format has neither.
        // The first call sees the stream's first bytes (the window holds at least 4 of them).
        if (!begun_) {
            begun_ = true;
            if (inSize < 4 || le::u32(in) != kFrameMagic) return Step::error;
        }
        ZSTD_inBuffer input{in, inSize, 0};
        ZSTD_outBuffer output{out, size, 0};
        const std::size_t ret = ZSTD_decompressStream(stream_, &output, &input);
        taken = input.pos;
        produced = output.pos;
        if (ZSTD_isError(ret))
            return ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation ? Step::noMemory : Step::error;
        if (ret == 0) {
            frameEnded_ = true;
            return Step::streamEnd;
        }
        return Step::ok;
    }

    unsigned windowLog_;
    ZSTD_DStream* stream_ = nullptr;
    bool begun_ = false;
    bool frameEnded_ = false;
};

}  // namespace

StreamDecoder* newZstdDecoder(const PackedSpan& packed, std::uint32_t rawSize, unsigned windowLog) {
    return new (std::nothrow) ZstdDecoder(packed, rawSize, windowLog);
}

}  // namespace delta
