// A delta entry's streams decoded on a thread of their own: the same new file as decoding
// them in place, whatever the codec, damage still damage (never a file), and a source dropped
// part-way stops the thread without reading the package on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "compact/delta_encoder.h"
#include "crc/crc32.h"
#include "decode/delta_source.h"
#include "delta_test_data.h"
#include "format/byte_source.h"

namespace {

using delta_test::Bytes;
using delta_test::encode;
using delta_test::MemoryOldFile;

// The payload as the package holds it, its reads counted.
struct CountedBytes final : package::ByteSource {
    explicit CountedBytes(const Bytes& image) : memory(image.data(), image.size()) {}
    std::uint64_t size() const override { return memory.size(); }
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override {
        bytesRead += length;
        return memory.read(offset, out, length);
    }
    package::MemoryBytes memory;
    std::atomic<std::uint64_t> bytesRead{0};
};

package::Entry deltaEntry(const Bytes& payload, const Bytes& oldContent, const Bytes& newContent) {
    package::Entry entry = delta_test::deltaEntry(payload, static_cast<std::uint32_t>(oldContent.size()),
                                                  static_cast<std::uint32_t>(newContent.size()));
    entry.hasNewCrc = true;
    entry.newCrc = Crc32(newContent.data(), static_cast<std::uint32_t>(newContent.size()));
    return entry;
}

// The source run to its end: the bytes and the last status.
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

TEST(StreamsAhead, TheSameFileAsTheStreamsDecodedInPlace) {
    struct Case {
        const char* what;
        Bytes oldContent;
        Bytes newContent;
    };
    const Case cases[] = {
        {"a rebuilt executable: copies with differences", delta_test::executable(3, 5u << 20),
         delta_test::executable(3, 5u << 20, 1u << 20, 700)},
        {"new text: literals of several pieces", delta_test::textBytes(4, 64 << 10), delta_test::textBytes(5, 3u << 20)},
        {"random bytes: literals stored", delta_test::randomBytes(6, 1 << 20), delta_test::randomBytes(7, 2u << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes payload = encode(c.oldContent, c.newContent);
        const package::Entry entry = deltaEntry(payload, c.oldContent, c.newContent);
        package::MemoryBytes bytes(payload.data(), payload.size());
        MemoryOldFile old(c.oldContent);
        Bytes inPlace;
        Bytes ahead;
        EXPECT_EQ(produce(*delta::makeSource(entry, bytes, &old, false), inPlace), ContentSource::Status::done);
        EXPECT_EQ(produce(*delta::makeSource(entry, bytes, &old, true), ahead), ContentSource::Status::done);
        EXPECT_TRUE(inPlace == c.newContent);
        EXPECT_TRUE(ahead == c.newContent);
    }
}

TEST(StreamsAhead, DamageIsDamageWhereverItIs) {
    const Bytes oldContent = delta_test::executable(8, 4u << 20);
    const Bytes newContent = delta_test::executable(8, 4u << 20, 500000, 300);
    const Bytes sound = encode(oldContent, newContent);
    // Every third byte of a stretch rewritten: at the streams' start, middle and end.
    for (const double where : {0.0, 0.5, 0.97}) {
        SCOPED_TRACE(where);
        Bytes payload = sound;
        const std::size_t from = 32 + static_cast<std::size_t>(where * static_cast<double>(payload.size() - 32));
        for (std::size_t at = from; at < std::min(payload.size(), from + 3000); at += 3) payload[at] ^= 0xA5;
        const package::Entry entry = deltaEntry(payload, oldContent, newContent);
        package::MemoryBytes bytes(payload.data(), payload.size());
        MemoryOldFile old(oldContent);
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(ahead);
            Bytes out;
            const ContentSource::Status status = produce(*delta::makeSource(entry, bytes, &old, ahead), out);
            // A change the codec does not notice gives other bytes, which the stored CRC finds.
            if (status == ContentSource::Status::done) {
                EXPECT_NE(Crc32(out.data(), static_cast<std::uint32_t>(out.size())), entry.newCrc);
            } else {
                EXPECT_EQ(status, ContentSource::Status::damaged);
            }
        }
    }
}

TEST(StreamsAhead, DroppedPartWayItStopsWithoutReadingOn) {
    const Bytes oldContent = delta_test::randomBytes(9, 1 << 20);
    const Bytes newContent = delta_test::randomBytes(10, 10u << 20);
    const Bytes payload = encode(oldContent, newContent);
    const package::Entry entry = deltaEntry(payload, oldContent, newContent);
    CountedBytes bytes(payload);
    MemoryOldFile old(oldContent);
    {
        const auto source = delta::makeSource(entry, bytes, &old, true);
        Bytes chunk(64 * 1024);
        std::size_t produced = 0;
        ASSERT_EQ(source->next(chunk.data(), chunk.size(), produced), ContentSource::Status::more);
        // Long enough for the thread to fill its rings.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::uint64_t atDrop = bytes.bytesRead;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(bytes.bytesRead, atDrop);
    EXPECT_LT(atDrop * 4, payload.size()) << "the thread read on far ahead of its reader";
}
