// The block cache behind a delta entry's copies: every read gives the old file's bytes (zeros
// past a file shorter than recorded), copies that keep going back and forth between places
// read each block about once, and a read that failed leaves nothing wrong behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode/old_reader.h"
#include "delta_test_data.h"

namespace {

using delta_test::Bytes;

// The old file from memory, its reads counted; reads fail while `failing`.
class Old final : public OldFile {
public:
    explicit Old(const Bytes& content) : content_(content) {}
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
        ++reads;
        bytesRead += size;
        if (failing || offset + size > content_.size()) return false;
        std::memcpy(out, content_.data() + offset, size);
        return true;
    }
    std::uint64_t size() const override { return content_.size(); }
    std::uint64_t reads = 0;
    std::uint64_t bytesRead = 0;
    bool failing = false;

private:
    const Bytes& content_;
};

// What a read of `size` bytes at `offset` must give.
Bytes expected(const Bytes& content, std::uint64_t offset, std::size_t size) {
    Bytes out(size, 0);
    for (std::size_t i = 0; i < size; ++i)
        if (offset + i < content.size()) out[i] = content[static_cast<std::size_t>(offset + i)];
    return out;
}

// A small generator for the read patterns.
struct Draws {
    std::uint64_t state;
    std::uint64_t next(std::uint64_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % bound;
    }
};

}  // namespace

TEST(OldReader, EveryReadGivesTheOldBytesAndZerosPastTheEnd) {
    struct Case {
        const char* what;
        std::size_t fileSize;
        std::uint64_t reach;  // reads go up to here (past the file: a waived shorter file)
        std::size_t longest;
    };
    const Case cases[] = {
        {"a large file, short reads", 9u << 20, 9u << 20, 300},
        {"a large file, reads of every length up to direct ones", 9u << 20, 9u << 20, 200000},
        {"a file of a few blocks, reads past its end", 10000, 30000, 9000},
        {"a file shorter than one block", 100, 5000, 5000},
        {"an empty file", 0, 70000, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes content = delta_test::randomBytes(5, c.fileSize);
        Old old(content);
        delta::OldReader reader(&old);
        ASSERT_TRUE(reader.start());
        Draws draws{c.fileSize + 1};
        for (int i = 0; i < 3000; ++i) {
            const std::size_t size = static_cast<std::size_t>(1 + draws.next(c.longest));
            const std::uint64_t offset = draws.next(c.reach - size + 1);
            Bytes got(size);
            ASSERT_TRUE(reader.read(offset, got.data(), size));
            ASSERT_TRUE(got == expected(content, offset, size)) << size << " bytes at " << offset;
        }
    }
}

TEST(OldReader, CopiesThatGoBackAndForthReadEachBlockAboutOnce) {
    // A rebuilt program's copies: two places read onwards in turn, with short copies from
    // all over a few hundred KiB between them, 40 bytes each.
    const Bytes content = delta_test::randomBytes(6, 32u << 20);
    Old old(content);
    delta::OldReader reader(&old);
    ASSERT_TRUE(reader.start());
    Draws draws{7};
    std::uint64_t a = 1u << 20;
    std::uint64_t b = 20u << 20;
    std::uint64_t copied = 0;
    unsigned char out[64];
    for (int i = 0; i < 60000; ++i) {
        std::uint64_t& onwards = i % 2 ? a : b;
        ASSERT_TRUE(reader.read(onwards, out, 40));
        ASSERT_EQ(0, std::memcmp(out, content.data() + onwards, 40));
        onwards += 40 + draws.next(20);
        const std::uint64_t elsewhere = (8u << 20) + draws.next(400u << 10);
        ASSERT_TRUE(reader.read(elsewhere, out, 40));
        ASSERT_EQ(0, std::memcmp(out, content.data() + elsewhere, 40));
        copied += 80;
    }
    // The bytes touched: 2 x 60,000 x ~50 onwards and 400 KiB elsewhere, about 6.4 MB; a
    // window that follows the last copy alone reads far more than the copies take.
    const std::uint64_t touched = (a - (1u << 20)) + (b - (20u << 20)) + (400u << 10);
    std::printf("copies of %llu bytes over %llu bytes touched: %llu reads of %llu bytes\n",
                static_cast<unsigned long long>(copied), static_cast<unsigned long long>(touched),
                static_cast<unsigned long long>(old.reads), static_cast<unsigned long long>(old.bytesRead));
    EXPECT_LT(old.bytesRead, 2 * touched);
    EXPECT_LT(old.reads, touched / 4096);
}

TEST(OldReader, AReadThatFailedLeavesNoWrongBytesBehind) {
    const Bytes content = delta_test::randomBytes(8, 1u << 20);
    Old old(content);
    delta::OldReader reader(&old);
    ASSERT_TRUE(reader.start());
    for (const std::size_t size : {std::size_t{100}, std::size_t{10000}, std::size_t{100000}}) {
        SCOPED_TRACE(size);
        Bytes got(size, 0x55);
        old.failing = true;
        EXPECT_FALSE(reader.read(300000, got.data(), size));
        old.failing = false;
        ASSERT_TRUE(reader.read(300000, got.data(), size));
        EXPECT_TRUE(got == expected(content, 300000, size));
    }
}
