// A package validated only to its entries (the installer's, so that its window opens at
// once): verification sums it and decodes every delta stream before it looks at a game file;
// a damaged package shows its text and the run ends with every file as it was. The same
// check on a thread of its own (the installer's, beside its passes) finds the same damage, with
// the validator's words for a stream; the installer's run gets the thread, or the steps when no
// reader or thread can be had for it.
#include <filesystem>
#include <string>
#include <vector>

#include <atomic>
#include <chrono>

#include "check/package_validation.h"
#include "crc/crc32.h"
#include "engine_fixture.h"
#include "run/package_check_start.h"
#include "check/package_check_thread.h"

namespace {

const Bytes kOldDiff = bytesOf("the old content of a");
const Bytes kNewDiff = bytesOf("the NEW content of a, longer");
const Bytes kOldDelta = pattern(20000, 3);
const Bytes kNewDelta = rebuilt(kOldDelta);
const char kDamaged[] = "damaged installer";

class PackageCheckTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        makeFolder("game");
        writeFile("game/a", kOldDiff);
        writeFile("game/d.bin", kOldDelta);
    }

    // The diff entry first: a run that checked the stream only when it reached it would have
    // patched `a` by then.
    Bytes sound() const {
        package::PackageWriter writer = newPackage();
        addDiff(writer, "\\a", kOldDiff, kNewDiff);
        addDelta(writer, "\\d.bin", kOldDelta, kNewDelta);
        return writer.image();
    }
    // The same with the delta kind's file moved: its copies read d.bin.
    Bytes soundMove() const {
        package::PackageWriter writer = newPackage();
        addDiff(writer, "\\a", kOldDiff, kNewDiff);
        addSourceDelta(writer, "\\moved\\d.bin", {}, "\\d.bin", kOldDelta, kNewDelta);
        return writer.image();
    }

    // The run as the installer starts it.
    PatchClass& startShallow(const Bytes& package, bool hasCrc, std::uint32_t crc) {
        patch.reset();
        image = package;
        bytes = std::make_unique<package::MemoryBytes>(image.data(), image.size());
        const package::Verdict verdict = package::validate(*bytes, &index, package::Depth::entries);
        EXPECT_TRUE(verdict.valid) << verdict.rule << " at " << verdict.offset;
        patch = std::make_unique<PatchClass>(window, index, *bytes);
        patch->setStepLimits(limits);
        patch->checkPackageFirst(kDamaged, hasCrc, crc);
        patch->check(path("game").c_str());
        return *patch;
    }

    // The run as the installer starts it, the check where startPackageCheck puts it.
    std::unique_ptr<PackageCheckThread> startChosen(const Bytes& package, bool readerForThread) {
        patch.reset();
        image = package;
        bytes = std::make_unique<package::MemoryBytes>(image.data(), image.size());
        EXPECT_TRUE(package::validate(*bytes, &index, package::Depth::entries).valid);
        patch = std::make_unique<PatchClass>(window, index, *bytes);
        patch->setStepLimits(limits);
        patch->check(path("game").c_str());
        threadReader = std::make_unique<package::MemoryBytes>(image.data(), image.size());
        return startPackageCheck(*patch, readerForThread ? threadReader.get() : nullptr, index, false, 0, kDamaged);
    }

    std::unique_ptr<package::MemoryBytes> threadReader;

    void expectOld() const {
        EXPECT_EQ(readFile("game/a"), kOldDiff);
        EXPECT_EQ(readFile("game/d.bin"), kOldDelta);
        EXPECT_FALSE(exists("game/.~pt"));
    }
};

// A stream whose packed bytes are rewritten, its header and sizes left as they were.
Bytes brokenStream(const Bytes& image) {
    Bytes broken = image;
    package::Index index;
    EXPECT_TRUE(package::validate(broken.data(), broken.size(), &index).valid);
    const package::Entry& e = index.entry(1);
    for (std::uint64_t i = e.deltaStart() + 32; i < e.payloadEnd(); i += 3) broken[static_cast<std::size_t>(i)] ^= 0xA5;
    return broken;
}

TEST_F(PackageCheckTest, OnlyTheWholeDepthDecodesTheStreams) {
    const Bytes broken = brokenStream(sound());
    package::Index shallow;
    EXPECT_TRUE(package::validate(broken.data(), broken.size(), &shallow, package::Depth::entries).valid);
    EXPECT_FALSE(package::validate(broken.data(), broken.size()).valid);
    package::MemoryBytes source(broken.data(), broken.size());
    EXPECT_EQ(package::checkStream(source, shallow.entry(0)), nullptr);  // records: nothing to decode
    EXPECT_NE(package::checkStream(source, shallow.entry(1)), nullptr);
    // The header, which holds the stored CRC, is checked at either depth.
    package::PackageWriter writer = newPackage();
    const Bytes shortDelta(31, 0);
    writer.addDeltaEntry("\\d.bin", 1, 0, 1, shortDelta);
    const Bytes cut = writer.image();
    EXPECT_FALSE(package::validate(cut.data(), cut.size(), nullptr, package::Depth::entries).valid);
}

TEST_F(PackageCheckTest, DamageStopsTheRunBeforeAnyFileIsLookedAt) {
    const Bytes good = sound();
    const std::uint32_t goodCrc = Crc32(good.data(), static_cast<std::uint32_t>(good.size()));
    struct Case {
        const char* what;
        Bytes package;
        bool hasCrc;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"a delta stream broken, no checksum", brokenStream(good), false, 0},
        {"a delta stream broken, its checksum right",
         brokenStream(good), true, Crc32(brokenStream(good).data(), static_cast<std::uint32_t>(good.size()))},
        {"the checksum differs", good, true, goodCrc ^ 1},
        {"a moved file's delta stream broken", brokenStream(soundMove()), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            TearDown();  // the last case's scratch folder goes before a fresh one
            SetUp();
        }
        host.boxes.clear();
        PatchClass& run = startShallow(c.package, c.hasCrc, c.crc);
        EXPECT_EQ(run.getProcess(), 2);
        runToEnd();
        EXPECT_EQ(run.getProcess(), 0);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, kDamaged);
        expectOld();
        EXPECT_FALSE(exists("game/moved"));
    }
    // Sound, the moved file's stream passes the check and the file is made from its source.
    TearDown();
    SetUp();
    host.boxes.clear();
    startShallow(soundMove(), false, 0);
    runToEnd();
    EXPECT_EQ(patch->getProcess(), 4);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
    EXPECT_EQ(readFile("game/moved/d.bin"), kNewDelta);
    EXPECT_EQ(readFile("game/d.bin"), kOldDelta);
}

TEST_F(PackageCheckTest, ASoundPackageIsCheckedOnceAndPatched) {
    const Bytes good = sound();
    std::filesystem::remove(path("game/a"));
    limits.chunkBytes = 1024;  // the sum and the stream span steps
    PatchClass& run = startShallow(good, true, Crc32(good.data(), static_cast<std::uint32_t>(good.size())));
    // The first steps are the package's own, and the line says so, from 0% up.
    std::vector<std::string> lines;
    for (run.check(""); std::string(run.getCurrentPath()).rfind("данных патча ", 0) == 0; run.check(""))
        lines.push_back(run.getCurrentPath());
    ASSERT_GT(lines.size(), good.size() / 1024 + 2);  // the stream's 20,300 new bytes too
    EXPECT_EQ(lines.front(), "данных патча 0%");
    // The sum is the first half; the delta stream, the second of two entries, the last pieces.
    EXPECT_EQ(lines.back(), "данных патча 75%");
    runToEnd();
    // Verification went on to the game files and stopped at the missing one.
    EXPECT_EQ(run.getProcess(), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, path("game") + "\\a:\nНе могу открыть файл!");
    // Another run in the same program goes straight to the game files.
    host.boxes.clear();
    writeFile("game/a", kOldDiff);
    run.check(path("game").c_str());
    run.check("");
    EXPECT_EQ(std::string(run.getCurrentPath()), path("game") + "\\a");
    runToEnd();
    EXPECT_EQ(run.getProcess(), 4);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(readFile("game/a"), kNewDiff);
    EXPECT_EQ(readFile("game/d.bin"), kNewDelta);
}

// The same check on a thread of its own (the installer's, beside its passes).
PackageCheckThread::State checkedOnThread(const Bytes& package, bool hasCrc, std::uint32_t crc, unsigned& percent) {
    package::MemoryBytes bytes(package.data(), package.size());
    package::Index index;
    EXPECT_TRUE(package::validate(bytes, &index, package::Depth::entries).valid);
    PackageCheckThread check(bytes, index, hasCrc, crc);
    while (check.state() == PackageCheckThread::State::running) std::this_thread::yield();
    percent = check.percent();
    return check.state();
}

TEST_F(PackageCheckTest, OnItsOwnThreadTheCheckFindsWhatTheStepsFind) {
    const Bytes good = sound();
    const std::uint32_t goodCrc = Crc32(good.data(), static_cast<std::uint32_t>(good.size()));
    const Bytes broken = brokenStream(good);
    struct Case {
        const char* what;
        const Bytes& package;
        bool hasCrc;
        std::uint32_t crc;
        bool passes;
    };
    const Case cases[] = {
        {"sound, no checksum", good, false, 0, true},
        {"sound, its checksum right", good, true, goodCrc, true},
        {"the checksum differs", good, true, goodCrc ^ 1, false},
        {"a delta stream broken, no checksum", broken, false, 0, false},
        {"a delta stream broken, its checksum right", broken, true,
         Crc32(broken.data(), static_cast<std::uint32_t>(broken.size())), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned percent = 0;
        EXPECT_EQ(checkedOnThread(c.package, c.hasCrc, c.crc, percent),
                  c.passes ? PackageCheckThread::State::passed : PackageCheckThread::State::failed);
        if (c.passes) {
            EXPECT_EQ(percent, 100u);
        }
    }
}

TEST_F(PackageCheckTest, OnItsOwnThreadAStreamsFaultIsTheValidatorsVerdict) {
    const Bytes broken[] = {brokenStream(sound()), brokenStream(soundMove())};
    for (const Bytes& package : broken) {
        package::MemoryBytes reader(package.data(), package.size());
        package::Index entries;
        ASSERT_TRUE(package::validate(reader, &entries, package::Depth::entries).valid);
        const package::Verdict whole = package::validate(package.data(), package.size());
        ASSERT_FALSE(whole.valid);
        PackageCheckThread check(reader, entries, false, 0);
        ASSERT_EQ(check.finish(), PackageCheckThread::State::failed);
        ASSERT_NE(check.fault(), nullptr);
        EXPECT_STREQ(check.fault(), whole.rule);
        EXPECT_EQ(check.faultOffset(), whole.offset);
    }
    // The sum's fault is named too.
    const Bytes good = sound();
    package::MemoryBytes reader(good.data(), good.size());
    package::Index entries;
    ASSERT_TRUE(package::validate(reader, &entries, package::Depth::entries).valid);
    PackageCheckThread check(reader, entries, true, Crc32(good.data(), static_cast<std::uint32_t>(good.size())) ^ 1);
    EXPECT_EQ(check.finish(), PackageCheckThread::State::failed);
    EXPECT_NE(check.fault(), nullptr);
    EXPECT_EQ(check.faultOffset(), 0u);
}

// The installer's choice: a thread beside the passes when one can be had; without a reader
// (or memory, or a thread) for it, its run's steps check the package first, and damage is
// found all the same (the installer showed the damaged box for a sound package before).
TEST_F(PackageCheckTest, WithoutAThreadTheRunsStepsCheckThePackage) {
    std::unique_ptr<PackageCheckThread> check = startChosen(brokenStream(sound()), false);
    EXPECT_EQ(check, nullptr);
    runToEnd();
    EXPECT_EQ(patch->getProcess(), 0);
    EXPECT_TRUE(patch->packageDamaged());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, kDamaged);
    expectOld();

    // Sound: the steps check it first, and the run goes on to patch.
    host.boxes.clear();
    check = startChosen(sound(), false);
    EXPECT_EQ(check, nullptr);
    patch->check("");
    EXPECT_EQ(std::string(patch->getCurrentPath()).rfind("данных патча ", 0), 0u) << patch->getCurrentPath();
    runToEnd();
    EXPECT_EQ(patch->getProcess(), 4);
    EXPECT_FALSE(patch->packageDamaged());
    EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
    EXPECT_EQ(readFile("game/a"), kNewDiff);
    EXPECT_EQ(readFile("game/d.bin"), kNewDelta);

    // With a reader the thread checks it, and the steps go straight to the game files.
    writeFile("game/a", kOldDiff);
    writeFile("game/d.bin", kOldDelta);
    check = startChosen(sound(), true);
    ASSERT_NE(check, nullptr);
    patch->check("");
    EXPECT_EQ(std::string(patch->getCurrentPath()).rfind("данных патча ", 0), std::string::npos)
        << patch->getCurrentPath();
    EXPECT_EQ(check->finish(), PackageCheckThread::State::passed);
    patch.reset();
}

TEST_F(PackageCheckTest, OnItsOwnThreadAReadThatFailsIsDamageAndAStopEndsTheReads) {
    // Reads slowed down, so that the check is still running when it is stopped.
    struct SlowBytes final : package::ByteSource {
        SlowBytes(const Bytes& image, std::uint64_t failFrom) : memory(image.data(), image.size()), failAt(failFrom) {}
        std::uint64_t size() const override { return memory.size(); }
        bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override {
            ++reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return offset + length <= failAt && memory.read(offset, out, length);
        }
        package::MemoryBytes memory;
        std::uint64_t failAt;
        std::atomic<int> reads{0};
    };
    const Bytes good = sound();
    const std::uint32_t goodCrc = Crc32(good.data(), static_cast<std::uint32_t>(good.size()));
    package::Index entries;
    ASSERT_TRUE(package::validate(good.data(), good.size(), &entries, package::Depth::entries).valid);
    {
        SlowBytes failing(good, good.size() / 2);
        PackageCheckThread check(failing, entries, true, goodCrc);
        while (check.state() == PackageCheckThread::State::running) std::this_thread::yield();
        EXPECT_EQ(check.state(), PackageCheckThread::State::failed);
    }
    // A package of 4 MiB sums in 16 reads, of which a stop leaves all but a few.
    package::PackageWriter writer = newPackage();
    const Bytes big = pattern(4 << 20, 5);
    writer.addNewFileEntry("\\big", big.data(), static_cast<std::uint32_t>(big.size()));
    const Bytes large = writer.image();
    package::Index largeEntries;
    ASSERT_TRUE(package::validate(large.data(), large.size(), &largeEntries, package::Depth::entries).valid);
    SlowBytes slow(large, UINT64_MAX);
    {
        PackageCheckThread check(slow, largeEntries, true, 0);
        while (slow.reads == 0) std::this_thread::yield();
    }
    const int readsAtStop = slow.reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(slow.reads, readsAtStop);
    EXPECT_LT(readsAtStop, 4);
}

}  // namespace
