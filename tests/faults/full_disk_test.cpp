// A disk that fills up part-way through the patch pass (a size-limited tmpfs): the run says
// so once, naming the file it could not write, and stops there with exit code 3: the files
// before it patched, that file and the rest as they were, no temporary file left. Once there
// is room, a second run patches the rest.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "check/package_validation.h"
#include "root_fixture.h"
#include "run/run_core.h"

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

// The disk fills while the step's finished files still wait for leave (the front end's check
// of the package not yet over, as in `apply` and the installer): they are renamed once leave
// comes, and only then is the full disk told and the run stopped.
TEST_F(FullDiskTest, FilesWaitingForLeaveWhenTheDiskFillsAreRenamedOnceItComes) {
    const FolderPair pair = growingPastRoom(kRoom);
    writeTree("old", pair.oldTree);
    writeTree("new", pair.newTree);
    buildPackage("old", "new", "patch.pkg");
    REQUIRE_FACILITY(tmpfs("game", kRoom));
    writeTree("game", pair.oldTree);

    std::ifstream in(path("patch.pkg"), std::ios::binary);
    const std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    package::MemoryBytes bytes(image.data(), image.size());
    package::Index index;
    ASSERT_TRUE(package::validate(bytes, &index).valid);
    RunCore core(index, bytes);
    core.askChanges();
    ASSERT_TRUE(core.start(path("game").c_str()));
    std::size_t fullDisk = 0;
    bool stopped = false;
    for (int calls = 0; calls < 100000 && !stopped; ++calls) {
        const RunEvent event = core.next();
        if (event.kind == RunEvent::Kind::question) core.answer(true);
        // Leave only where the pass can do nothing else: the check is taken to be running.
        if (event.kind == RunEvent::Kind::permission && event.blocked) core.permit(true);
        if (event.kind == RunEvent::Kind::failure) {
            EXPECT_EQ(event.fault, Fault::diskFull) << event.path;
            EXPECT_NE(std::string(event.path).find("big file.bin"), std::string::npos) << event.path;
            ++fullDisk;
        }
        stopped = event.kind == RunEvent::Kind::stopped || event.kind == RunEvent::Kind::finished;
    }
    EXPECT_EQ(fullDisk, 1u);
    const Tree after = readTree("game");
    EXPECT_EQ(after.at("a small.txt"), pair.newTree.at("a small.txt")) << "a finished file was dropped for the stop";
    EXPECT_EQ(after.at("big file.bin"), pair.oldTree.at("big file.bin"));
    EXPECT_EQ(after.count("z added.txt"), 0u);
    EXPECT_EQ(after.size(), 2u) << "a temporary file was left behind";
}

}  // namespace
