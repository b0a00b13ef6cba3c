// A package changed after validation (rewritten on the disk while a run waits at a question,
// or read back wrong): the run uses what the validator indexed and checks every payload byte
// again as it reads it, so it may give a wrong file but never writes outside the game folder,
// reads out of bounds or crashes. Run under the sanitizers by scripts/test.sh.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "check/package_validation.h"
#include "engine_fixture.h"

namespace {

namespace fs = std::filesystem;

// Package bytes that a test can change, or cut short, after validation.
class LiveBytes : public package::ByteSource {
public:
    std::uint64_t size() const override { return data.size(); }
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override {
        if (offset > data.size() || length > data.size() - offset) return false;
        std::copy_n(data.begin() + static_cast<long>(offset), length, out);
        return true;
    }
    Bytes data;
};

const Bytes kOldDiff = bytesOf("the old content of evil1");
const Bytes kNewDiff = bytesOf("the NEW content of evil1, longer");
const Bytes kNewFile = bytesOf("a file the patch brings");

const Bytes kOldDelta = pattern(20000, 3);
const Bytes kNewDelta = rebuilt(kOldDelta);

class ChangedPackageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        makeFolder("game");
        writeFile("outside.txt", bytesOf("not the patch's"));
        writeFile("game/evil1", kOldDiff);
        writeFile("game/d.bin", kOldDelta);
    }

    Bytes package() const {
        package::PackageWriter writer = newPackage();
        addDiff(writer, "\\evil1", kOldDiff, kNewDiff);
        writer.addNewFileEntry("\\n.bin", kNewFile.data(), static_cast<std::uint32_t>(kNewFile.size()));
        addDelta(writer, "\\d.bin", kOldDelta, kNewDelta);
        return writer.image();
    }

    // Every path below the scratch folder, which holds the game folder and one file beside it.
    std::set<std::string> tree() const {
        std::set<std::string> found;
        for (const auto& item : fs::recursive_directory_iterator(root))
            found.insert(item.path().string().substr(root.size()));
        return found;
    }
};

struct Change {
    const char* what;
    // Changes the validated bytes; `index` says where the entries lie.
    std::function<void(Bytes&, const package::Index&)> apply;
    // A file's entry is found damaged (else the index alone serves, or the file is wrong).
    bool reported;
};

std::size_t at(std::uint64_t offset) { return static_cast<std::size_t>(offset); }

TEST_F(ChangedPackageTest, NeverWritesOutsideTheGameFolderNorCrashes) {
    const Change changes[] = {
        {"a name rewritten to climb out of the game folder",
         [](Bytes& b, const package::Index& x) { std::memcpy(&b[at(x.entry(0).offset) + 20], "\\..\\ev", 6); }, false},
        {"a name's length enlarged",
         [](Bytes& b, const package::Index& x) { le::put32(&b[at(x.entry(0).offset) + 16], 0xFFFFFFF0u); }, false},
        {"every payload size enlarged",
         [](Bytes& b, const package::Index& x) {
             for (std::uint32_t i = 0; i < x.entryCount(); ++i)
                 le::put32(&b[at(x.entry(i).payloadStart) - 4], 0xFFFFFFF0u);
         }, false},
        {"every new and old size enlarged",
         [](Bytes& b, const package::Index& x) {
             for (std::uint32_t i = 0; i < x.entryCount(); ++i) {
                 le::put32(&b[at(x.entry(i).offset)], 0xFFFFFFFFu);
                 le::put32(&b[at(x.entry(i).offset) + 4], 0x7FFFFFFFu);
             }
         }, false},
        {"the entry count raised", [](Bytes& b, const package::Index&) { le::put32(&b[128], 1000); }, false},
        {"a record's length past its payload",
         [](Bytes& b, const package::Index& x) { le::put32(&b[at(x.entry(0).payloadStart)], 0x7FFFFFFFu); }, true},
        {"a record's offset past the new file",
         [](Bytes& b, const package::Index& x) { le::put32(&b[at(x.entry(0).payloadStart) + 4], 0xFFFFFFF0u); }, true},
        {"a record split into a partial header",
         [](Bytes& b, const package::Index& x) {
             const package::Entry& e = x.entry(0);
             le::put32(&b[at(e.payloadStart)], e.payloadSize - 8 - 3);
         }, true},
        {"record data rewritten",
         [](Bytes& b, const package::Index& x) { b[at(x.entry(0).payloadStart) + 8] ^= 0xFF; }, false},
        {"a new file's bytes rewritten",
         [](Bytes& b, const package::Index& x) { b[at(x.entry(1).payloadStart)] ^= 0xFF; }, false},
        {"the delta streams' sizes changed",
         [](Bytes& b, const package::Index& x) {
             for (std::size_t k = 0; k < 6; ++k) le::put32(&b[at(x.entry(2).payloadStart) + 8 + 4 * k], 0xFFFFFF00u);
         }, true},
        {"the delta streams' bytes rewritten",
         [](Bytes& b, const package::Index& x) {
             const package::Entry& e = x.entry(2);
             for (std::uint64_t i = e.payloadStart + 32; i < e.payloadEnd(); i += 3) b[at(i)] ^= 0xA5;
         }, true},
        {"the delta payload's stored CRC rewritten",
         [](Bytes& b, const package::Index& x) { le::put32(&b[at(x.entry(2).payloadStart)], 0); }, false},
        {"every byte after the header zeroed",
         [](Bytes& b, const package::Index&) { std::fill(b.begin() + 132, b.end(), 0); }, true},
        {"the package cut short in the records",
         [](Bytes& b, const package::Index& x) { b.resize(at(x.entry(0).payloadStart) + 3); }, true},
        {"the package cut short in the delta streams",
         [](Bytes& b, const package::Index& x) { b.resize(at(x.entry(2).payloadStart) + 40); }, true},
    };
    const Bytes sound = package();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        if (&change != changes) SetUp();  // a fresh scratch folder for each
        LiveBytes live;
        live.data = sound;
        const std::set<std::string> before = tree();
        ASSERT_TRUE(package::validate(live, &index).valid);
        change.apply(live.data, index);
        patch = std::make_unique<PatchClass>(window, index, live);
        patch->setStepLimits(limits);
        host.answers = {platform::kAnswerYes, platform::kAnswerYes, platform::kAnswerYes};
        ASSERT_TRUE(patch->check(path("game").c_str()));
        runToEnd();
        EXPECT_EQ(patch->getProcess(), 4);
        EXPECT_EQ(patch->getFailedCount() > 0, change.reported);
        patch.reset();
        // Only the entries' own files, and nothing beside the game folder.
        std::set<std::string> expected = before;
        expected.insert("/game/n.bin");
        std::set<std::string> after = tree();
        after.insert("/game/n.bin");  // a damaged new file is not written
        EXPECT_EQ(after, expected);
        EXPECT_EQ(readFile("outside.txt"), bytesOf("not the patch's"));
        // The delta file has its stored CRC: old or new, never anything else.
        const Bytes delta = readFile("game/d.bin");
        EXPECT_TRUE(delta == kOldDelta || delta == kNewDelta);
        if (&change != std::end(changes) - 1) TearDown();
    }
}

TEST_F(ChangedPackageTest, UnchangedTheSameRunWritesEveryFile) {
    LiveBytes live;
    live.data = package();
    ASSERT_TRUE(package::validate(live, &index).valid);
    patch = std::make_unique<PatchClass>(window, index, live);
    patch->setStepLimits(limits);
    ASSERT_TRUE(patch->check(path("game").c_str()));
    runToEnd();
    EXPECT_EQ(patch->getProcess(), 4);
    EXPECT_EQ(patch->getFailedCount(), 0u);
    EXPECT_EQ(readFile("game/evil1"), kNewDiff);
    EXPECT_EQ(readFile("game/n.bin"), kNewFile);
    EXPECT_EQ(readFile("game/d.bin"), kNewDelta);
}

}  // namespace
