// A disk that fills up part-way through the patch pass (a size-limited tmpfs): the run says
// so once, naming the file it could not write, and stops there with exit code 3: the files
// before it patched, that file and the rest as they were, no temporary file left. Once there
// is room, a second run patches the rest.
#include <cstdio>
#include <filesystem>

#include "root_fixture.h"

namespace {

constexpr std::size_t kRoom = 1 << 20;

class FullDiskTest : public RootFaultTest {};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(FullDiskTest, AFullDiskStopsTheRunOnceWithEveryFileOldOrNew) {
    const FolderPair pair = growingPastRoom(kRoom);
    writeTree("old", pair.oldTree);
    writeTree("new", pair.newTree);
    buildPackage("old", "new", "patch.pkg");
    REQUIRE_FACILITY(tmpfs("game", kRoom));
    writeTree("game", pair.oldTree);
    const Tree outside = outsideGame();

    const ApplyResult result = apply("patch.pkg", "game");
    EXPECT_EQ(result.exitCode, 3) << result.all();
    EXPECT_NE(result.out.find(path("game") + "/big file.bin:\nНедостаточно места на диске!\nУстановка патча остановлена."),
              std::string::npos)
        << result.all();
    EXPECT_EQ(occurrences(result.out, "Недостаточно места на диске!"), 1u) << result.out;
    EXPECT_EQ(result.out.find("Не могу записать файл!"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("[Error!]"), std::string::npos) << "the run went on after the full disk:\n" << result.out;
    EXPECT_NE(result.err.find("stopped during the patch pass: the disk is full"), std::string::npos) << result.err;
    Tree after = readTree("game");
    EXPECT_EQ(after.at("big file.bin"), pair.oldTree.at("big file.bin")) << "the file that did not fit changed";
    EXPECT_EQ(after.at("a small.txt"), pair.newTree.at("a small.txt")) << "a file before it was not patched";
    EXPECT_EQ(after.count("z added.txt"), 0u) << "the run went on after the full disk";
    EXPECT_EQ(after.size(), 2u) << "a temporary file was left behind";
    EXPECT_EQ(outsideGame(), outside);
    std::printf("full disk (tmpfs of %zu KiB): exit code %d, boxes about it: %zu, unwritable file unchanged: %s, "
                "files left over: %zu\n",
                kRoom / 1024, result.exitCode, occurrences(result.out, "Недостаточно места на диске!"),
                after.at("big file.bin") == pair.oldTree.at("big file.bin") ? "yes" : "no", after.size() - 2);

    // With room made, the second run finds a small.txt new already and patches the rest.
    std::string why;
    ASSERT_TRUE(resizeTmpfs(path("game"), 4 * kRoom, why)) << why;
    const ApplyResult second = apply("patch.pkg", "game");
    EXPECT_EQ(second.exitCode, 0) << second.all();
    after = readTree("game");
    EXPECT_EQ(after, pair.newTree);
}

}  // namespace
