// Every kind of change through the delta kind: encoded, checked as the validator checks it,
// and produced again by the content source in chunks of several sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "crc/crc32.h"
#include "decode/delta_decoder.h"
#include "compact/delta_encoder.h"
#include "decode/delta_source.h"
#include "delta_test_data.h"

using delta_test::Bytes;

namespace {

class MemoryOldFile : public OldFile {
public:
    explicit MemoryOldFile(const Bytes& content, std::size_t visible) : content_(content), visible_(visible) {}
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
        if (offset > visible_ || size > visible_ - offset) return false;
        if (size) std::memcpy(out, content_.data() + offset, size);
        return true;
    }
    std::uint64_t size() const override { return visible_; }
    virtual ~MemoryOldFile() = default;

private:
    const Bytes& content_;
    std::size_t visible_;
};

// A delta entry's source over `payload` as the validator would index it, with the bytes it
// reads its payload from.
struct DeltaRun {
    std::unique_ptr<package::MemoryBytes> bytes;
    std::unique_ptr<ContentSource> source;
    ContentSource& operator*() const { return *source; }
    ContentSource* operator->() const { return source.get(); }
};

DeltaRun deltaSource(const Bytes& payload, std::uint32_t oldSize, std::uint32_t newSize, OldFile* old) {
    package::Entry entry{};
    entry.newSize = newSize;
    entry.origSize = oldSize;
    entry.reserved = package::kKindDelta;
    entry.payloadSize = static_cast<std::uint32_t>(payload.size());
    entry.hasNewCrc = true;
    entry.newCrc = le::u32(payload.data() + delta::kCrcOffset);
    DeltaRun run{std::make_unique<package::MemoryBytes>(payload.data(), payload.size()), nullptr};
    run.source = delta::makeSource(entry, *run.bytes, old);
    return run;
}

// Runs the source to its end; returns its last status.
ContentSource::Status produce(ContentSource& source, std::size_t capacity, Bytes& out) {
    Bytes chunk(capacity);
    for (int guard = 0; guard < 100000000; ++guard) {
        std::size_t produced = 0;
        const ContentSource::Status status = source.next(chunk.data(), capacity, produced);
        EXPECT_LE(produced, capacity);
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        if (status != ContentSource::Status::more) return status;
    }
    return ContentSource::Status::damaged;
}

Bytes encode(const Bytes& oldContent, const Bytes& newContent) {
    Bytes payload;
    std::string error;
    EXPECT_TRUE(delta::encodePayload(oldContent.data(), oldContent.size(), newContent.data(), newContent.size(),
                                     payload, error))
        << error;
    return payload;
}

}  // namespace

TEST(DeltaRoundTrip, EveryKindOfChange) {
    for (const auto& pair : delta_test::changeKinds()) {
        SCOPED_TRACE(pair.name);
        const Bytes payload = encode(pair.oldContent, pair.newContent);
        const auto oldSize = static_cast<std::uint32_t>(pair.oldContent.size());
        const auto newSize = static_cast<std::uint32_t>(pair.newContent.size());
        EXPECT_EQ(delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), oldSize, newSize), nullptr);
        EXPECT_LE(payload.size(), pair.largestPayload);
        const std::size_t capacities[] = {1, 4099, 1 << 16};
        for (const std::size_t capacity : capacities) {
            if (capacity == 1 && pair.newContent.size() > 70000) continue;
            SCOPED_TRACE(capacity);
            MemoryOldFile old(pair.oldContent, pair.oldContent.size());
            const auto source = deltaSource(payload, oldSize, newSize, &old);
            Bytes out;
            EXPECT_EQ(produce(*source, capacity, out), ContentSource::Status::done);
            EXPECT_TRUE(out == pair.newContent);
            std::uint32_t crc = 0;
            ASSERT_TRUE(source->storedCrc(crc));
            EXPECT_EQ(crc, Crc32(pair.newContent.data(), newSize));
        }
    }
}

TEST(DeltaRoundTrip, ExactCopiesTakeNoDifferenceBytes) {
    // A file inserted into an archive: the old content is copied, not differenced.
    const Bytes base = delta_test::randomBytes(11, 400000);
    Bytes fresh(base.begin(), base.begin() + 200000);
    const Bytes insert = delta_test::textBytes(12, 30000);
    fresh.insert(fresh.end(), insert.begin(), insert.end());
    fresh.insert(fresh.end(), base.begin() + 200000, base.end());
    const Bytes payload = encode(base, fresh);
    EXPECT_EQ(le::u32(payload.data() + 20), 0u) << "difference stream raw size";
    EXPECT_EQ(le::u32(payload.data() + 28), insert.size()) << "literal stream raw size";
}

TEST(DeltaRoundTrip, AShorterOldFileThanRecordedGivesAWrongCrcNotAFault) {
    // After a waived size mismatch the old file may lack bytes a copy needs: the source still
    // produces newSize bytes, and the stored CRC shows they are not the new file.
    const auto pairs = delta_test::changeKinds();
    const auto& pair = pairs[0];
    const Bytes payload = encode(pair.oldContent, pair.newContent);
    MemoryOldFile old(pair.oldContent, pair.oldContent.size() / 2);
    const auto source = deltaSource(payload, static_cast<std::uint32_t>(pair.oldContent.size()), static_cast<std::uint32_t>(pair.newContent.size()), &old);
    Bytes out;
    EXPECT_EQ(produce(*source, 1 << 16, out), ContentSource::Status::done);
    ASSERT_EQ(out.size(), pair.newContent.size());
    std::uint32_t crc = 0;
    ASSERT_TRUE(source->storedCrc(crc));
    EXPECT_NE(crc, Crc32(out.data(), static_cast<std::uint32_t>(out.size())));
}

TEST(DeltaRoundTrip, AnOldFileThatCannotBeReadIsReported) {
    class FailingOldFile : public OldFile {
    public:
        bool readAt(std::uint64_t, unsigned char*, std::size_t) override { return false; }
        std::uint64_t size() const override { return 1 << 20; }
        virtual ~FailingOldFile() = default;
    } old;
    const auto pairs = delta_test::changeKinds();
    const Bytes payload = encode(pairs[0].oldContent, pairs[0].newContent);
    const auto source = deltaSource(payload, static_cast<std::uint32_t>(pairs[0].oldContent.size()),
                                                     static_cast<std::uint32_t>(pairs[0].newContent.size()), &old);
    Bytes out;
    EXPECT_EQ(produce(*source, 4096, out), ContentSource::Status::cannotRead);
}
