// The three streams of a delta payload decoded on a thread of their own, a few pieces ahead
// of the payload reader that takes them: the patch pass's reader then spends its time on the
// copies and differences while the codec works beside it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "decode/delta_streams.h"
#include "format/delta_format.h"

namespace delta {

class StreamsAhead {
public:
    // Takes the decoders over and starts the thread; null (the decoders left to the caller)
    // when no memory or thread can be had. The decoders' package is read by the thread alone
    // from then on.
    static std::unique_ptr<StreamsAhead> start(RawStream* (&decoders)[kStreamCount]);
    // Stops the thread at its next piece and waits for it, then lets the decoders go.
    ~StreamsAhead();
    StreamsAhead(const StreamsAhead&) = delete;
    StreamsAhead& operator=(const StreamsAhead&) = delete;

    // Stream `i` as its reader takes it: the same bytes, end and faults as its decoder gives
    // (a fault as its reader reaches the piece it came in).
    RawStream& stream(unsigned i) { return streams_[i]; }

private:
    static constexpr std::size_t kPiece = 256 * 1024;
    static constexpr std::size_t kSlots = 3;

    struct Slot {
        std::vector<unsigned char> bytes;
        std::size_t size = 0;
        Result result = Result::ok;  // of the decoding that filled it
        const char* fault = nullptr;
    };
    // One stream's ring of decoded pieces: the thread fills slot `made % kSlots`, the reader
    // takes slot `taken % kSlots`; `filled` of them are ready.
    class Ahead final : public RawStream {
    public:
        Result read(unsigned char* out, std::size_t size) override;
        Result end() override;
        std::uint32_t rawLeft() const override { return left; }
        const char* fault() const override { return fault_; }

        StreamsAhead* owner = nullptr;
        std::unique_ptr<RawStream> decoder;
        Slot slots[kSlots];
        std::size_t filled = 0;  // under the owner's lock
        std::size_t made = 0;  // the thread's
        bool decoded = false;  // the thread's: nothing more to fill (all of it, or a fault)
        bool ended = false;  // under the lock: the decoder's end was looked at, `endResult` says
        Result endResult = Result::ok;
        const char* endFault = nullptr;
        // The reader's side.
        std::uint32_t left = 0;
        std::size_t taken = 0;
        std::size_t at = 0;  // into the slot being taken
        bool holding = false;
        const char* fault_ = nullptr;

    private:
        Result fail(Result result, const char* why) {
            fault_ = why;
            return result;
        }
    };

    StreamsAhead() = default;
    void run();
    // A stream with a free slot and work left, the emptiest first; kStreamCount when none.
    unsigned due() const;

    Ahead streams_[kStreamCount];
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace delta
