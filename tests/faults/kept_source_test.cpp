// Two files that swap contents in one step of a compact update (a.dat made from b.dat, then
// b.dat's own delta), and a.dat made immutable once verification has passed it: its rename
// fails, so b.dat, its source, is not replaced either; both stay old, and a second run, once
// a.dat can be written, makes the new version from them.
#include <chrono>
#include <cstdio>
#include <thread>

#include "root_fixture.h"

namespace {

class KeptSourceTest : public RootFaultTest {};

TEST_F(KeptSourceTest, TheSourceOfAFileThatCannotBeReplacedStaysOld) {
    FolderPair pair;
    pair.oldTree = {{"a.dat", randomBytes(20000, 1)}, {"b.dat", randomBytes(30000, 2)}, {"z question.txt", "removed"}};
    pair.newTree = {{"a.dat", pair.oldTree.at("b.dat")}, {"b.dat", pair.oldTree.at("a.dat")}};
    pair.newTree["b.dat"][100] = 'x';
    writeTree("old", pair.oldTree);
    writeTree("new", pair.newTree);
    buildPackage("old", "new", "patch.pkg", {"--compact"});
    writeTree("game", pair.oldTree);
    // The removal's file, which verification reaches last, is the player's: its question holds
    // the run while a.dat is locked.
    writeFile("game/z question.txt", "player!");

    ChildOptions options = applyOptions("patch.pkg", "game", false);
    options.inputPipe = true;
    ChildProcess child(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child.err().find("yes/no") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(child.err().find("yes/no"), std::string::npos) << "no question was asked:\n" << child.err();
    if (!lock("game/a.dat")) {
        child.kill();
        GTEST_SKIP() << "skipped: " << skipped_;
    }
    child.writeInput("y\n");
    child.closeInput();
    const int code = child.wait();
    const std::string out = child.out();

    EXPECT_EQ(code, 2) << out << child.err();
    EXPECT_NE(out.find(path("game") + "/a.dat:\nНе могу записать файл!"), std::string::npos) << out;
    EXPECT_NE(out.find(path("game") + "/b.dat:\nФайл не заменён: новый файл из него не записан!"), std::string::npos)
        << out;
    const Tree after = readTree("game");
    EXPECT_EQ(after.at("a.dat"), pair.oldTree.at("a.dat"));
    EXPECT_EQ(after.at("b.dat"), pair.oldTree.at("b.dat")) << "the source was replaced: old b.dat's content, which a.dat needs, is lost";
    EXPECT_EQ(after.size(), 2u) << "a temporary file was left behind, or the removal was not done";
    std::printf("swap with a.dat immutable: exit code %d, a.dat old: %s, b.dat (its source) old: %s\n", code,
                after.at("a.dat") == pair.oldTree.at("a.dat") ? "yes" : "no",
                after.at("b.dat") == pair.oldTree.at("b.dat") ? "yes" : "no");

    // a.dat writable again: the second run makes the new version from the old files.
    std::string ignored;
    setImmutable(path("game/a.dat"), false, ignored);
    const ApplyResult second = apply("patch.pkg", "game");
    EXPECT_EQ(second.exitCode, 0) << second.all();
    EXPECT_EQ(readTree("game"), pair.newTree);
}

}  // namespace
