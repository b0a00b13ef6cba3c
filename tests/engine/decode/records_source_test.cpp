// The records content source: the new file as the format defines it (the old file, records
// laid over it in stored order, a later one winning where they overlap) for records in any
// order, each record read and ordered once: the records are not gone through again for every
// chunk.
#include <algorithm>
#include <numeric>
#include <random>

#include "check/package_validation.h"
#include "decode/content_source.h"
#include "engine_fixture.h"

namespace {

// Counts the reads that reach the package.
class CountingBytes : public package::ByteSource {
public:
    explicit CountingBytes(const Bytes& image) : inner_(image.data(), image.size()) {}
    std::uint64_t size() const override { return inner_.size(); }
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override {
        ++reads;
        return inner_.read(offset, out, length);
    }
    std::size_t reads = 0;

private:
    package::MemoryBytes inner_;
};

class MemoryOld final : public OldFile {
public:
    explicit MemoryOld(const Bytes& content) : content_(content) {}
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
        std::copy_n(content_.begin() + static_cast<long>(offset), size, out);
        return true;
    }
    std::uint64_t size() const override { return content_.size(); }

private:
    const Bytes& content_;
};

struct Case {
    const char* what;
    std::vector<package::Record> records;
    // Records that lie in the payload as their chunks follow each other (either way round):
    // reading their data takes about a window per chunk.
    bool inChunkOrder;
};

constexpr std::uint32_t kSize = 1 << 20;
constexpr std::size_t kChunk = 1024;

std::vector<package::Record> oneBytePer(std::vector<std::uint32_t> offsets) {
    std::vector<package::Record> records;
    for (const std::uint32_t offset : offsets) records.push_back({offset, {static_cast<unsigned char>(offset * 7)}});
    return records;
}

std::vector<package::Record> spread(bool descending) {
    // A payload of many windows, which a pass over every record for every chunk would read
    // again and again.
    std::vector<std::uint32_t> offsets(200000);
    for (std::uint32_t i = 0; i < offsets.size(); ++i) offsets[i] = i * (kSize / 200000);
    if (descending) std::reverse(offsets.begin(), offsets.end());
    return oneBytePer(offsets);
}

std::vector<package::Record> overlappingShuffled() {
    std::mt19937 random(7);
    std::vector<package::Record> records;
    for (int i = 0; i < 5000; ++i) {
        const auto length = static_cast<std::uint32_t>(1 + random() % 5000);
        const auto offset = static_cast<std::uint32_t>(random() % (kSize - length));
        records.push_back({offset, Bytes(length, static_cast<unsigned char>(i))});
    }
    // One record over everything, stored first, that every later one overrides.
    records.insert(records.begin(), {0, Bytes(kSize, 0xEE)});
    return records;
}

TEST(RecordsSource, RecordsInAnyOrderGiveTheWholeImageReadOncePerChunk) {
    const Bytes old(kSize, 0x11);
    const Case cases[] = {
        {"ascending", spread(false), true},
        {"descending", spread(true), true},
        {"overlapping, shuffled, one over the whole file", overlappingShuffled(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        package::PackageWriter writer("t", "k", "v");
        writer.addDiffEntry("\\f", kSize, 0, kSize, c.records);
        const Bytes image = writer.image();
        package::Index index;
        ASSERT_TRUE(package::validate(image.data(), image.size(), &index).valid);
        Bytes expected = old;
        for (const package::Record& r : c.records) std::copy(r.data.begin(), r.data.end(), expected.begin() + r.offset);

        CountingBytes bytes(image);
        MemoryOld oldFile(old);
        const auto source = makeContentSource(index.entry(0), bytes, &oldFile);
        Bytes produced(kSize);
        std::size_t at = 0;
        ContentSource::Status status = ContentSource::Status::more;
        while (status == ContentSource::Status::more) {
            std::size_t got = 0;
            status = source->next(produced.data() + at, std::min(kChunk, kSize - at), got);
            at += got;
        }
        ASSERT_EQ(status, ContentSource::Status::done);
        EXPECT_TRUE(produced == expected);
        // One ordering read of the payload in windows, then about a window per chunk.
        const std::size_t windows = index.entry(0).payloadSize / package::Window::kSize + 1;
        if (c.inChunkOrder) {
            EXPECT_LE(bytes.reads, 2 * windows + 2 * (kSize / kChunk));
        }
    }
}

}  // namespace
