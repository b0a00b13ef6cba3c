// A file-size limit (`ulimit -f`) that the patch pass runs into, the way a full disk stops a
// write where mounting is not allowed: the run names the file, leaves it as it was, patches
// the rest and exits 2.
#include <cstdio>

#include "fault_fixture.h"

namespace {

constexpr std::size_t kRoom = 1 << 20;

class FileSizeLimitTest : public FaultTest {};

TEST_F(FileSizeLimitTest, FileOverTheLimitIsReportedAndKept) {
    const FolderPair pair = growingPastRoom(kRoom);
    writeTree("old", pair.oldTree);
    writeTree("new", pair.newTree);
    buildPackage("old", "new", "patch.pkg");
    writeTree("game", pair.oldTree);
    const Tree outside = outsideGame();

    const long long limit = kRoom * 6 / 10;  // above the old big file, below the new one
    const ApplyResult result = apply("patch.pkg", "game", true, limit);
    EXPECT_EQ(result.exitCode, 2) << result.all();
    EXPECT_NE(result.out.find(path("game") + "/big file.bin:\nНе могу записать файл!"), std::string::npos)
        << result.all();
    const Tree after = readTree("game");
    EXPECT_EQ(after.at("big file.bin"), pair.oldTree.at("big file.bin")) << "the file over the limit changed";
    EXPECT_EQ(after.at("a small.txt"), pair.newTree.at("a small.txt"));
    EXPECT_EQ(after.at("z added.txt"), pair.newTree.at("z added.txt"));
    EXPECT_EQ(after.size(), 3u) << "a temporary file was left behind";
    EXPECT_EQ(outsideGame(), outside);
    std::printf("file-size limit (%lld KiB): exit code %d, file over the limit unchanged: %s\n", limit / 1024,
                result.exitCode, after.at("big file.bin") == pair.oldTree.at("big file.bin") ? "yes" : "no");
}

}  // namespace
