// Game files beyond 2 GiB through `orvpatch apply`: sparse files over 2 GiB and just under
// 4 GiB are patched in bounded memory; a file of 4 GiB + 1 is a size mismatch, never cut to
// the 32-bit size that would match. Skipped where the disk has no room for the new files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "fault_fixture.h"

namespace {

using Marks = std::vector<std::pair<std::uint64_t, std::string>>;

// A sparse file of `size` bytes holding `marks`.
bool makeSparse(const std::string& file, std::uint64_t size, const Marks& marks) {
    const int made = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (made < 0) return false;
    bool fine = ::ftruncate(made, static_cast<off_t>(size)) == 0;
    for (const auto& mark : marks)
        fine = fine && ::pwrite(made, mark.second.data(), mark.second.size(), static_cast<off_t>(mark.first)) ==
                           static_cast<ssize_t>(mark.second.size());
    return ::close(made) == 0 && fine;
}

std::string readAt(const std::string& file, std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    const int opened = ::open(file.c_str(), O_RDONLY);
    const ssize_t got = opened < 0 ? -1 : ::pread(opened, &out[0], length, static_cast<off_t>(offset));
    if (opened >= 0) ::close(opened);
    return got == static_cast<ssize_t>(length) ? out : std::string("<unreadable>");
}

std::uint64_t sizeOf(const std::string& file) {
    struct stat status;
    return ::stat(file.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

class LargeFileTest : public FaultTest {
protected:
    bool roomFor(std::uint64_t bytes) const {
        struct statvfs disk;
        return ::statvfs(root.c_str(), &disk) == 0 && std::uint64_t{disk.f_bavail} * disk.f_frsize > bytes;
    }
};

TEST_F(LargeFileTest, FilesOver2GiBAndJustUnder4GiBArePatched) {
    const std::uint64_t over2 = 2200000000u;
    const std::uint64_t under4 = 0xFFFFFFFFu - 4096;
    // Each new file is written whole next to its old one; the old ones stay sparse.
    if (!roomFor(over2 + under4 + (std::uint64_t{1} << 30)))
        GTEST_SKIP() << "needs " << (over2 + under4) / (1 << 20) << " MiB of free disk";
    struct File {
        const char* name;
        std::uint64_t size;
        Marks oldMarks, newMarks;
    };
    const std::vector<File> files = {
        {"over 2 GiB.pak", over2, {{0, "head"}, {over2 / 2, "middle"}, {over2 - 4, "tail"}},
         {{0, "HEAD"}, {over2 / 2, "MIDDLE"}, {over2 - 4, "TAIL"}}},
        {"under 4 GiB.pak", under4, {{1u << 31, "past 2 GiB"}, {under4 - 1, "z"}},
         {{(1u << 31) - 3, "straddles"}, {under4 - 1, "Z"}}},
    };
    for (const char* folder : {"old", "new", "game"}) ASSERT_EQ(::mkdir(path(folder).c_str(), 0755), 0);
    for (const File& file : files) {
        ASSERT_TRUE(makeSparse(path(std::string("old/") + file.name), file.size, file.oldMarks));
        Marks both = file.oldMarks;
        both.insert(both.end(), file.newMarks.begin(), file.newMarks.end());
        ASSERT_TRUE(makeSparse(path(std::string("new/") + file.name), file.size, both));
        ASSERT_TRUE(makeSparse(path(std::string("game/") + file.name), file.size, file.oldMarks));
    }
    buildPackage("old", "new", "patch.pkg");
    const ApplyResult result = apply("patch.pkg", "game");
    EXPECT_EQ(result.exitCode, 0) << result.all();
    for (const File& file : files) {
        const std::string patched = path(std::string("game/") + file.name);
        EXPECT_EQ(sizeOf(patched), file.size) << file.name;
        for (const auto& mark : file.newMarks)
            EXPECT_EQ(readAt(patched, mark.first, mark.second.size()), mark.second) << file.name << " at " << mark.first;
        EXPECT_EQ(readAt(patched, file.size / 3, 8), std::string(8, '\0')) << file.name;
    }
    EXPECT_EQ(sizeOf(path("game/.~pt/under 4 GiB.pak")), 0u);
    std::printf("sparse files of %llu and %llu bytes: exit code %d\n", static_cast<unsigned long long>(over2),
                static_cast<unsigned long long>(under4), result.exitCode);
}

TEST_F(LargeFileTest, FileOf4GiBPlusOneIsASizeMismatch) {
    // Cut to 32 bits its size would be 1 and its first byte the old file's: a false match.
    for (const char* folder : {"old", "new", "game"}) ASSERT_EQ(::mkdir(path(folder).c_str(), 0755), 0);
    writeFile("old/tiny.bin", "A");
    writeFile("new/tiny.bin", "B");
    buildPackage("old", "new", "patch.pkg");
    const std::uint64_t size = (std::uint64_t{1} << 32) + 1;
    if (!makeSparse(path("game/tiny.bin"), size, {{0, "A"}})) GTEST_SKIP() << "no sparse file of 4 GiB + 1 here";
    const ApplyResult result = apply("patch.pkg", "game", false);
    EXPECT_EQ(result.exitCode, 3) << result.all();
    EXPECT_NE(result.all().find("Ваш файл: 4294967297, оригинальный: 1"), std::string::npos) << result.all();
    EXPECT_EQ(sizeOf(path("game/tiny.bin")), size);
    EXPECT_EQ(readAt(path("game/tiny.bin"), 0, 1), "A");
}

}  // namespace
