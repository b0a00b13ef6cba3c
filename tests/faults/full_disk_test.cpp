// A disk that fills up part-way through the patch pass (a size-limited tmpfs): the run names
// the file it could not write, leaves that file as it was, patches the rest and exits 2.
#include <cstdio>
#include <filesystem>

#include "root_fixture.h"

namespace {

constexpr std::size_t kRoom = 1 << 20;

class FullDiskTest : public RootFaultTest {};

TEST_F(FullDiskTest, FileThatDoesNotFitIsReportedAndKept) {
    const FolderPair pair = growingPastRoom(kRoom);
    writeTree("old", pair.oldTree);
    writeTree("new", pair.newTree);
    buildPackage("old", "new", "patch.pkg");
    REQUIRE_FACILITY(tmpfs("game", kRoom));
    writeTree("game", pair.oldTree);
    const Tree outside = outsideGame();

    const ApplyResult result = apply("patch.pkg", "game");
    EXPECT_EQ(result.exitCode, 2) << result.all();
    EXPECT_NE(result.out.find(path("game") + "/big file.bin:\nНе могу записать файл!"), std::string::npos)
        << result.all();
    const Tree after = readTree("game");
    EXPECT_EQ(after.at("big file.bin"), pair.oldTree.at("big file.bin")) << "the file that did not fit changed";
    EXPECT_EQ(after.at("a small.txt"), pair.newTree.at("a small.txt"));
    EXPECT_EQ(after.at("z added.txt"), pair.newTree.at("z added.txt"));
    EXPECT_EQ(after.size(), 3u) << "a temporary file was left behind";
    EXPECT_EQ(outsideGame(), outside);
    std::printf("full disk (tmpfs of %zu KiB): exit code %d, unwritable file unchanged: %s, files left over: %zu\n",
                kRoom / 1024, result.exitCode,
                after.at("big file.bin") == pair.oldTree.at("big file.bin") ? "yes" : "no", after.size() - 3);
}

}  // namespace
