// The content source that runs ahead on a thread: the same bytes and statuses as the
// source it runs, a failure after the bytes before it, and a stop part-way that ends the
// thread without reading on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "format/package_writer.h"
#include "check/package_validation.h"
#include "decode/ahead_source.h"
#include "compact/delta_encoder.h"
#include "crc/crc32.h"
#include "delta_test_data.h"
#include "format/package.h"

namespace {

using delta_test::Bytes;

// The old file from memory; reads fail from `failAt` on.
class Old final : public OldFile {
public:
    explicit Old(const Bytes& content, std::uint64_t failAt = UINT64_MAX) : content_(content), failAt_(failAt) {}
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
        bytesRead += size;
        if (offset + size > failAt_ || offset + size > content_.size()) return false;
        std::memcpy(out, content_.data() + offset, size);
        return true;
    }
    std::uint64_t size() const override { return content_.size(); }
    std::atomic<std::uint64_t> bytesRead{0};

private:
    const Bytes& content_;
    std::uint64_t failAt_;
};

struct Update {
    Bytes oldContent;
    Bytes newContent;
    Bytes image;  // a package of one delta entry
    package::Index index;
    std::unique_ptr<package::MemoryBytes> bytes;
};

// A 6 MiB executable-like file rebuilt: large enough to be run ahead.
Update update() {
    Update u;
    u.oldContent = delta_test::executable(7, 6u << 20);
    u.newContent = delta_test::executable(7, 6u << 20, 1u << 20, 300);
    Bytes payload;
    std::string error;
    EXPECT_TRUE(delta::encodePayload(u.oldContent.data(), u.oldContent.size(), u.newContent.data(),
                                     u.newContent.size(), payload, error))
        << error;
    package::PackageWriter writer("t", "k", "v");
    writer.addDeltaEntry("\\game.exe", static_cast<std::uint32_t>(u.oldContent.size()),
                         Crc32(u.oldContent.data(), static_cast<std::uint32_t>(u.oldContent.size())),
                         static_cast<std::uint32_t>(u.newContent.size()), payload);
    u.image = writer.image();
    EXPECT_TRUE(package::validate(u.image.data(), u.image.size(), &u.index).valid);
    u.bytes = std::make_unique<package::MemoryBytes>(u.image.data(), u.image.size());
    return u;
}

// Runs a source to its end: the bytes and the last status.
ContentSource::Status produce(ContentSource& source, Bytes& out) {
    Bytes chunk(256 * 1024);
    for (;;) {
        std::size_t produced = 0;
        const ContentSource::Status status = source.next(chunk.data(), chunk.size(), produced);
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        if (status != ContentSource::Status::more) return status;
    }
}

}  // namespace

TEST(AheadSource, GivesWhatTheSourceGivesUpToItsEndOrItsFailure) {
    const Update u = update();
    const package::Entry& entry = u.index.entry(0);
    // Sound, then an old file that cannot be read past its middle.
    for (const std::uint64_t failAt : {UINT64_MAX, std::uint64_t{3} << 20}) {
        SCOPED_TRACE(failAt);
        Old directOld(u.oldContent, failAt);
        Old aheadOld(u.oldContent, failAt);
        const auto direct = makeContentSource(entry, *u.bytes, &directOld);
        const auto ahead = ahead::makeSource(entry, *u.bytes, &aheadOld);
        ASSERT_TRUE(direct && ahead);
        Bytes expected;
        Bytes got;
        const ContentSource::Status status = produce(*direct, expected);
        EXPECT_EQ(produce(*ahead, got), status);
        EXPECT_TRUE(got == expected);
        // Asked again after its end, it says the same.
        std::size_t produced = 1;
        unsigned char spare[16];
        EXPECT_EQ(ahead->next(spare, sizeof spare, produced), status);
        EXPECT_EQ(produced, 0u);
        if (failAt == UINT64_MAX) {
            EXPECT_EQ(status, ContentSource::Status::done);
            EXPECT_TRUE(got == u.newContent);
            std::uint32_t crc = 0;
            ASSERT_TRUE(ahead->storedCrc(crc));
            EXPECT_EQ(crc, Crc32(u.newContent.data(), static_cast<std::uint32_t>(u.newContent.size())));
        } else {
            EXPECT_EQ(status, ContentSource::Status::cannotRead);
        }
    }
}

TEST(AheadSource, DroppedPartWayItStopsWithoutReadingOn) {
    const Update u = update();
    Old whole(u.oldContent);
    Bytes all;
    ASSERT_EQ(produce(*makeContentSource(u.index.entry(0), *u.bytes, &whole), all), ContentSource::Status::done);
    Old old(u.oldContent);
    {
        auto ahead = ahead::makeSource(u.index.entry(0), *u.bytes, &old);
        Bytes chunk(64 * 1024);
        std::size_t produced = 0;
        ASSERT_EQ(ahead->next(chunk.data(), chunk.size(), produced), ContentSource::Status::more);
        EXPECT_EQ(produced, chunk.size());
    }
    // The thread ended with the source, a few chunks ahead, not at the file's end.
    EXPECT_LT(old.bytesRead * 4, whole.bytesRead.load());
}
