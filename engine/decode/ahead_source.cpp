// AheadSource: the inner source's chunks made on a worker thread into a small ring of slots of
// a few chunks each, handed over a chunk at a time in order, the status that ended a slot with
// its last chunk; the worker ends with the source, and when the source goes away it is stopped
// before the old file and the package are let go. An inner source that reads back what was
// written (self-copies) gets the bytes still in the ring from there, and older ones read from
// the written file by the pass's thread, which alone uses that file.
#include "decode/ahead_source.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "decode/delta_source.h"

namespace ahead {

namespace {

constexpr std::uint32_t kLargeFile = 4u << 20;

class AheadSource final : public ContentSource {
public:
    explicit AheadSource(std::unique_ptr<ContentSource> inner) : inner_(std::move(inner)), ring_(*this) {
        inner_->setWritten(&ring_);
    }
    ~AheadSource() override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    Status next(unsigned char* out, std::size_t capacity, std::size_t& produced) override {
        produced = 0;
        if (!started_) {
            // The pass's chunk size, known at its first call, sizes the ring.
            started_ = true;
            try {
                for (Slot& slot : slots_) slot.bytes.resize(capacity * kChunksPerSlot);
                worker_ = std::thread([this, capacity] { work(capacity); });
            } catch (const std::exception&) {
                return ended_ = Status::noMemory;
            }
        }
        if (ended_ != Status::more) return ended_;
        {
            // Every chunk handed over before this call is written: a read the worker waits
            // for is served now, or while the pass waits for a slot.
            std::unique_lock<std::mutex> lock(mutex_);
            serveRead();
            if (!holding_) {
                const auto ready = [this] { return filled_ > 0 || (read_.asked && !read_.answered); };
                changed_.wait(lock, ready);
                while (filled_ == 0) {
                    serveRead();
                    changed_.wait(lock, ready);
                }
                holding_ = true;
                handedOut_ = 0;
            }
        }
        // The slot is the pass's alone until it is handed back.
        Slot& slot = slots_[taken_ % kSlots];
        // The slot's chunks are handed over no larger than the first call's capacity.
        const std::size_t left = slot.produced - handedOut_;
        const std::size_t length = left < capacity ? left : capacity;
        std::memcpy(out, slot.bytes.data() + handedOut_, length);
        handedOut_ += length;
        produced = length;
        if (handedOut_ < slot.produced) return Status::more;
        const Status status = slot.status;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            holding_ = false;
            ++taken_;
            --filled_;
        }
        changed_.notify_all();
        if (status != Status::more) ended_ = status;
        return status;
    }

    bool storedCrc(std::uint32_t& crc) const override { return inner_->storedCrc(crc); }
    void setWritten(WrittenFile* written) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        written_ = written;
    }

private:
    // Each hand-over between the threads costs a wake-up (under Wine a round trip to its
    // server): a slot holds a few chunks.
    static constexpr std::size_t kSlots = 3;
    static constexpr std::size_t kChunksPerSlot = 4;
    struct Slot {
        std::vector<unsigned char> bytes;
        std::size_t produced = 0;
        std::uint64_t start = 0;  // the new-file offset of its first byte
        bool made = false;  // holds bytes of the file (the worker's alone to change)
        Status status = Status::more;
    };
    // What the inner source reads back, on the worker's thread: the bytes the ring still holds
    // from there, older ones asked of the pass's thread.
    class Ring final : public WrittenFile {
    public:
        explicit Ring(AheadSource& owner) : owner_(owner) {}
        bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
            return owner_.readBack(offset, out, size);
        }

    private:
        AheadSource& owner_;
    };
    // A read of the written file the worker waits for.
    struct Read {
        bool asked = false;
        bool answered = false;
        bool ok = false;
        std::uint64_t offset = 0;
        unsigned char* out = nullptr;
        std::size_t size = 0;
    };

    // Worker's thread. Slots hold the latest bytes made, back to back: a byte before the
    // oldest slot was handed over in an earlier call of the pass, which wrote it.
    bool readBack(std::uint64_t offset, unsigned char* out, std::size_t size) {
        while (size > 0) {
            std::uint64_t oldest = ~std::uint64_t{0};
            const Slot* holder = nullptr;
            for (const Slot& slot : slots_) {
                if (!slot.made) continue;
                oldest = std::min(oldest, slot.start);
                if (offset >= slot.start && offset < slot.start + slot.produced) holder = &slot;
            }
            std::size_t piece = 0;
            if (holder) {
                piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, holder->start + holder->produced - offset));
                std::memcpy(out, holder->bytes.data() + (offset - holder->start), piece);
            } else {
                if (offset >= oldest) return false;  // not made yet: no sound source asks it
                piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, oldest - offset));
                std::unique_lock<std::mutex> lock(mutex_);
                read_ = Read{true, false, false, offset, out, piece};
                changed_.notify_all();
                changed_.wait(lock, [this] { return read_.answered || stopping_; });
                const bool ok = read_.answered && read_.ok;
                read_ = Read{};
                if (!ok) return false;
            }
            offset += piece;
            out += piece;
            size -= piece;
        }
        return true;
    }
    // Pass's thread, under the lock: the read the worker waits for, if any.
    void serveRead() {
        if (!read_.asked || read_.answered) return;
        read_.ok = written_ && written_->readAt(read_.offset, read_.out, read_.size);
        read_.answered = true;
        changed_.notify_all();
    }

    void work(std::size_t capacity) {
        std::uint64_t at = 0;  // bytes made so far
        for (std::size_t made = 0;; ++made) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || filled_ < kSlots; });
                if (stopping_) return;
            }
            // The slot is the worker's alone until it is counted as filled.
            Slot& slot = slots_[made % kSlots];
            slot.produced = 0;
            slot.start = at;
            slot.made = true;
            slot.status = Status::more;
            while (slot.status == Status::more && slot.bytes.size() - slot.produced >= capacity) {
                std::size_t got = 0;
                slot.status = inner_->next(slot.bytes.data() + slot.produced, capacity, got);
                // A chunk larger than asked breaks the entry, as the pass would find.
                if (got > capacity) {
                    slot.status = Status::damaged;
                    break;
                }
                slot.produced += got;
                at += got;
                // A source that stalls is handed over as it is: the pass finds it.
                if (got == 0) break;
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++filled_;
            }
            changed_.notify_all();
            if (slot.status != Status::more) return;
        }
    }

    std::unique_ptr<ContentSource> inner_;
    Slot slots_[kSlots];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;  // slots made and not yet taken
    std::size_t taken_ = 0;
    bool holding_ = false;  // the pass hands out slot taken_ % kSlots
    std::size_t handedOut_ = 0;  // of that slot's bytes
    bool stopping_ = false;
    bool started_ = false;
    Status ended_ = Status::more;  // the last status handed over, once it was not more
    WrittenFile* written_ = nullptr;  // the pass's, used on its thread only
    Read read_;
    Ring ring_;
    std::thread worker_;
};

}  // namespace

std::unique_ptr<ContentSource> makeSource(const package::Entry& entry, package::ByteSource& bytes, OldFile* old) {
    // A small file is made faster than a thread is started.
    if (entry.newSize < kLargeFile) return makeContentSource(entry, bytes, old);
    // A delta entry's streams are decoded on a thread of their own too, beside its copies.
    std::unique_ptr<ContentSource> inner =
        entry.isDelta() ? delta::makeSource(entry, bytes, old, true) : makeContentSource(entry, bytes, old);
    if (!inner) return inner;
    return std::unique_ptr<ContentSource>(new (std::nothrow) AheadSource(std::move(inner)));
}

}  // namespace ahead
