// The trim of a large pair's mapped pages: readers on other threads see the files' bytes
// throughout, however often the pages are let go under them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "compact/mapping_trim.h"
#include "crc/crc32.h"
#include "os/mapped_file.h"

namespace {

// The file is left on disk under its new name, so the caller has to remove it.
std::string writeTemporary(const std::vector<unsigned char>& bytes) {
    // A writable array, because mkstemp puts the name it chose over the X's in place.
    char name[] = "/tmp/orv-trim-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return name;
}

TEST(MappingTrim, ReadersSeeTheFilesWhileTheirPagesAreLetGo) {
    std::vector<unsigned char> first(24u << 20);
    std::vector<unsigned char> second(9u << 20);
    // The product's bits 13 to 20 become the byte: for i = 1, 2654435761 >> 13 is 324027, whose
    // low byte is 187.
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<unsigned char>(i * 40503u >> 7);
    const std::string firstPath = writeTemporary(first);
    const std::string secondPath = writeTemporary(second);
    MappedFile a;
    MappedFile b;
    std::string error;
    ASSERT_TRUE(a.open(firstPath, error)) << error;
    ASSERT_TRUE(b.open(secondPath, error)) << error;
    // Taken from the vectors, not the mappings, so the expected values don't depend on what is
    // being tested.
    const std::uint32_t firstCrc = Crc32(first.data(), static_cast<std::uint32_t>(first.size()));
    const std::uint32_t secondCrc = Crc32(second.data(), static_cast<std::uint32_t>(second.size()));
    std::atomic<int> wrong{0};
    {
        // The inner block ends the trim's life after the readers are joined but before the
        // mappings it refers to are destroyed.
        MappingTrim trim(a, b);
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t)
            readers.emplace_back([&] {
                // Each round reads both files from end to end, so pages dropped since the last
                // round are needed again; three readers make 120 checks.
                for (int round = 0; round < 20; ++round) {
                    if (Crc32(a.data(), static_cast<std::uint32_t>(a.size())) != firstCrc) ++wrong;
                    if (Crc32(b.data(), static_cast<std::uint32_t>(b.size())) != secondCrc) ++wrong;
                }
            });
        for (std::thread& reader : readers) reader.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), a.data()));
    std::remove(firstPath.c_str());
    std::remove(secondPath.c_str());
}

}  // namespace
