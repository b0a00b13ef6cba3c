// AheadSource: the inner source's chunks made on a worker thread into a small ring, handed
// over in order with the status that came with each; the worker ends with the source, and
// when the source goes away it is stopped before the old file and the package are let go.
#include "decode/ahead_source.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace ahead {

namespace {

constexpr std::uint32_t kLargeFile = 4u << 20;

class AheadSource final : public ContentSource {
public:
    explicit AheadSource(std::unique_ptr<ContentSource> inner) : inner_(std::move(inner)) {}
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
                for (Slot& slot : slots_) slot.bytes.resize(capacity);
                worker_ = std::thread([this, capacity] { work(capacity); });
            } catch (const std::exception&) {
                return ended_ = Status::noMemory;
            }
        }
        if (ended_ != Status::more) return ended_;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return filled_ > 0; });
        Slot& slot = slots_[taken_ % kSlots];
        lock.unlock();
        // The worker's chunks are never larger than the first call's capacity.
        if (slot.produced > capacity) return ended_ = Status::damaged;
        std::memcpy(out, slot.bytes.data(), slot.produced);
        produced = slot.produced;
        const Status status = slot.status;
        lock.lock();
        ++taken_;
        --filled_;
        lock.unlock();
        changed_.notify_all();
        if (status != Status::more) ended_ = status;
        return status;
    }

    bool storedCrc(std::uint32_t& crc) const override { return inner_->storedCrc(crc); }

private:
    static constexpr std::size_t kSlots = 4;
    struct Slot {
        std::vector<unsigned char> bytes;
        std::size_t produced = 0;
        Status status = Status::more;
    };

    void work(std::size_t capacity) {
        for (std::size_t made = 0;; ++made) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || filled_ < kSlots; });
                if (stopping_) return;
            }
            // The slot is the worker's alone until it is counted as filled.
            Slot& slot = slots_[made % kSlots];
            slot.produced = 0;
            slot.status = inner_->next(slot.bytes.data(), capacity, slot.produced);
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
    bool stopping_ = false;
    bool started_ = false;
    Status ended_ = Status::more;  // the last status handed over, once it was not more
    std::thread worker_;
};

}  // namespace

std::unique_ptr<ContentSource> makeSource(const package::Entry& entry, package::ByteSource& bytes, OldFile* old) {
    std::unique_ptr<ContentSource> inner = makeContentSource(entry, bytes, old);
    // A small file is made faster than a thread is started.
    if (!inner || entry.newSize < kLargeFile) return inner;
    return std::unique_ptr<ContentSource>(new (std::nothrow) AheadSource(std::move(inner)));
}

}  // namespace ahead
