// Tests of Crc32: check values, its table, and every fast path against the definition.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crc/crc32.h"
#include "crc/crc32_paths.h"

namespace {

// Crc32 in the shape of a path; it only starts a CRC, so `crc` is always 0 here.
std::uint32_t crc32Public(std::uint32_t, const unsigned char* data, std::size_t length) {
    // The incoming CRC is dropped, which is why kCrc32 is absent from the continuation suite.
    return Crc32(data, static_cast<std::uint32_t>(length));
}

// One implementation together with the check that tells whether this processor can run it;
// available must be asked before compute is called.
struct Path {
    const char* name;
    Crc32Path compute;
    bool (*available)();
};

bool always() { return true; }

const Path kBytewise = {"Bytewise", crc32Bytewise, always};
const Path kCrc32 = {"Crc32", crc32Public, always};
const Path kSliced = {"Sliced", crc32Sliced, always};
const Path kClmul = {"Clmul", crc32Clmul, crc32ClmulAvailable};
const Path kVclmul = {"Vclmul", crc32Vclmul, crc32VclmulAvailable};

// GoogleTest finds this overload by argument type and prints the path's name in reports instead of
// the raw bytes of the struct.
void PrintTo(const Path& path, std::ostream* out) { *out << path.name; }

// The result becomes part of the test's name, so path names must be unique and hold only letters,
// digits and underscores.
std::string pathName(const testing::TestParamInfo<Path>& info) { return info.param.name; }

// The C++ standard fixes the sequence of mt19937, so a seed gives the same bytes on every platform
// and a failure can be repeated.
std::vector<unsigned char> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(size);
    for (auto& b : bytes) b = static_cast<unsigned char>(generator());
    return bytes;
}

const unsigned char* bytesOf(const char* text) {
    return reinterpret_cast<const unsigned char*>(text);
}

// Shared by three suites through aliases, so that each can be instantiated with its own set of
// paths.
class PathTest : public testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so instructions the processor lacks
        // are never executed.
        if (!GetParam().available()) GTEST_SKIP() << "the processor lacks this path";
    }
    // The CRC comes last here so that it can default to 0, the start of a new one; the paths
    // themselves take it first.
    std::uint32_t compute(const unsigned char* data, std::size_t length, std::uint32_t crc = 0) {
        return GetParam().compute(crc, data, length);
    }
};

using Crc32CheckValueTest = PathTest;

// These constants come from outside the code, so they also test the bytewise path, which the other
// suites use as their reference.
TEST_P(Crc32CheckValueTest, GivesTheStandardCheckValues) {
    const struct {
        const char* text;
        std::uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"abc", 0x352441C2u},
        {"", 0x00000000u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compute(bytesOf(c.text), std::strlen(c.text)), c.crc) << '"' << c.text << '"';
}

TEST_P(Crc32CheckValueTest, EmptyInputIsZeroWhateverThePointer) {
    EXPECT_EQ(compute(nullptr, 0), 0u);
    // Never dereferenced: a count of 0 reads nothing.
    EXPECT_EQ(compute(reinterpret_cast<const unsigned char*>(std::uintptr_t{1}), 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllPaths, Crc32CheckValueTest,
                         testing::Values(kBytewise, kCrc32, kSliced, kClmul, kVclmul), pathName);

// The fast paths and the dispatch against the byte-at-a-time definition.
using Crc32FastPathTest = PathTest;

// Each slice sits at the very end of its own block, so that a read past it is caught by
// the address sanitizer, at every start alignment the vector loops can meet.
TEST_P(Crc32FastPathTest, MatchesTheDefinitionAtEveryLengthAndAlignment) {
    // 512 bytes are enough for the largest block, 15 + 300 = 315.
    const std::vector<unsigned char> source = randomBytes(512, 1);
    for (std::size_t length = 0; length <= 300; ++length) {
        for (std::size_t alignment = 0; alignment < 16; ++alignment) {
            // The block is exactly as long as needed: with alignment 3 and length 10 it has 13
            // bytes, and data covers bytes 3 to 12.
            std::vector<unsigned char> block(alignment + length);
            std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(block.size()),
                      block.begin());
            const unsigned char* data = block.data() + alignment;
            ASSERT_EQ(compute(data, length), crc32Bytewise(0, data, length))
                << "length " << length << ", alignment " << alignment;
        }
    }
}

// Sizes such as 5 MiB + 13 leave a tail after the wide steps, while 3 MiB + 64 is a multiple of 64
// and leaves none for steps of that width. The uniform buffers add inputs without any variation.
TEST_P(Crc32FastPathTest, MatchesTheDefinitionOverLargeBuffers) {
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"random, 5 MiB + 13", randomBytes(5 * 1024 * 1024 + 13, 2)},
        {"random, 3 MiB + 64", randomBytes(3 * 1024 * 1024 + 64, 3)},
        {"zeros, 1 MiB + 7", std::vector<unsigned char>(1024 * 1024 + 7, 0x00)},
        {"ones, 1 MiB + 9", std::vector<unsigned char>(1024 * 1024 + 9, 0xFF)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compute(c.bytes.data(), c.bytes.size()),
                  crc32Bytewise(0, c.bytes.data(), c.bytes.size()))
            << c.what;
}

INSTANTIATE_TEST_SUITE_P(FastPaths, Crc32FastPathTest, testing::Values(kCrc32, kSliced, kClmul, kVclmul),
                         pathName);

using Crc32ContinuationTest = PathTest;

// A CRC over the first part, passed in with the rest, must equal the CRC of the whole. Splits at 0
// and at the full size leave one part empty, so a path must also return the given CRC unchanged
// when no bytes follow.
TEST_P(Crc32ContinuationTest, ContinuesACrcOverFollowingBytes) {
    const std::vector<unsigned char> bytes = randomBytes(100000, 4);
    // The reference is computed bytewise in a single call, so a path that is wrong in the same way
    // in both parts is still caught.
    const std::uint32_t whole = crc32Bytewise(0, bytes.data(), bytes.size());
    for (const std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{15},
                                    std::size_t{64}, std::size_t{4097}, bytes.size()}) {
        const std::uint32_t head = compute(bytes.data(), split);
        EXPECT_EQ(compute(bytes.data() + split, bytes.size() - split, head), whole)
            << "split at " << split;
    }
}

INSTANTIATE_TEST_SUITE_P(ContinuingPaths, Crc32ContinuationTest,
                         testing::Values(kBytewise, kSliced, kClmul, kVclmul), pathName);

// The values belong to the bit-reflected form of the CRC; an unreflected table would hold
// 0x04C11DB7 at entry 1. Entry 255 checks that the table is filled to its end.
TEST(Crc32TableTest, HoldsTheStandardEntries) {
    const std::uint32_t* table = crc32ByteTable();
    EXPECT_EQ(table[0], 0x00000000u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[2], 0xEE0E612Cu);
    EXPECT_EQ(table[3], 0x990951BAu);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
}

}  // namespace
