// StreamsAhead: one thread fills each stream's small ring of decoded pieces, the emptiest
// ring first, and looks at each stream's end once its last byte is decoded; the reader takes
// the pieces in order and gets a fault where its piece was.
#include "decode/streams_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace delta {

std::unique_ptr<StreamsAhead> StreamsAhead::start(RawStream* (&decoders)[kStreamCount]) {
    std::unique_ptr<StreamsAhead> ahead(new (std::nothrow) StreamsAhead());
    if (!ahead) return nullptr;
    try {
        for (unsigned i = 0; i < kStreamCount; ++i) {
            Ahead& stream = ahead->streams_[i];
            stream.owner = ahead.get();
            stream.left = decoders[i]->rawLeft();
            // A small stream needs no more than itself.
            for (Slot& slot : stream.slots) slot.bytes.resize(std::min<std::size_t>(kPiece, stream.left));
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (unsigned i = 0; i < kStreamCount; ++i) ahead->streams_[i].decoder.reset(decoders[i]);
    try {
        ahead->thread_ = std::thread([raw = ahead.get()] { raw->run(); });
    } catch (const std::system_error&) {
        // No thread: the decoders go back to the caller.
        for (Ahead& stream : ahead->streams_) static_cast<void>(stream.decoder.release());
        return nullptr;
    }
    return ahead;
}

StreamsAhead::~StreamsAhead() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

unsigned StreamsAhead::due() const {
    unsigned best = kStreamCount;
    for (unsigned i = 0; i < kStreamCount; ++i) {
        const Ahead& stream = streams_[i];
        if (stream.decoded) continue;
        // Its end is looked at without a slot.
        const bool room = stream.decoder->rawLeft() == 0 || stream.filled < kSlots;
        if (room && (best == kStreamCount || stream.filled < streams_[best].filled)) best = i;
    }
    return best;
}

void StreamsAhead::run() {
    for (;;) {
        unsigned next = kStreamCount;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this, &next] {
                if (stopping_) return true;
                next = due();
                if (next != kStreamCount) return true;
                // Every stream decoded: nothing more to do.
                return std::all_of(std::begin(streams_), std::end(streams_), [](const Ahead& s) { return s.decoded; });
            });
            if (stopping_ || next == kStreamCount) return;
        }
        // The slot and the decoder are the thread's alone until the slot is counted as filled.
        Ahead& stream = streams_[next];
        RawStream& decoder = *stream.decoder;
        if (decoder.rawLeft() == 0) {
            const Result ended = decoder.end();
            const std::lock_guard<std::mutex> lock(mutex_);
            stream.endResult = ended;
            stream.endFault = ended == Result::ok ? nullptr : decoder.fault();
            stream.ended = true;
            stream.decoded = true;
        } else {
            Slot& slot = stream.slots[stream.made % kSlots];
            const std::size_t size = std::min<std::size_t>(kPiece, decoder.rawLeft());
            slot.result = decoder.read(slot.bytes.data(), size);
            slot.size = slot.result == Result::ok ? size : 0;
            slot.fault = slot.result == Result::ok ? nullptr : decoder.fault();
            const std::lock_guard<std::mutex> lock(mutex_);
            ++stream.made;
            ++stream.filled;
            // After a fault the stream has nothing more to give.
            if (slot.result != Result::ok) stream.decoded = true;
        }
        changed_.notify_all();
    }
}

Result StreamsAhead::Ahead::read(unsigned char* out, std::size_t size) {
    if (size == 0) return Result::ok;
    if (size > left) return fail(Result::damaged, "a stream holds fewer bytes than its raw size says");
    std::size_t done = 0;
    while (done < size) {
        if (!holding) {
            std::unique_lock<std::mutex> lock(owner->mutex_);
            owner->changed_.wait(lock, [this] { return filled > 0; });
            holding = true;
            at = 0;
        }
        // The slot is the reader's alone until it is handed back.
        const Slot& slot = slots[taken % kSlots];
        // Kept: every later read fails the same way.
        if (slot.result != Result::ok) return fail(slot.result, slot.fault);
        const std::size_t length = std::min(size - done, slot.size - at);
        std::memcpy(out + done, slot.bytes.data() + at, length);
        at += length;
        done += length;
        if (at == slot.size) {
            {
                const std::lock_guard<std::mutex> lock(owner->mutex_);
                holding = false;
                ++taken;
                --filled;
            }
            owner->changed_.notify_all();
        }
    }
    left -= static_cast<std::uint32_t>(size);
    return Result::ok;
}

Result StreamsAhead::Ahead::end() {
    if (left != 0) return fail(Result::damaged, "a stream holds bytes no instruction takes");
    std::unique_lock<std::mutex> lock(owner->mutex_);
    owner->changed_.wait(lock, [this] { return ended; });
    if (endResult != Result::ok) fault_ = endFault;
    return endResult;
}

}  // namespace delta
