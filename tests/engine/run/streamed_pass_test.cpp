// The streamed passes against the whole-image definition: records laid over chunks give the
// same bytes as records applied to a whole file image, for any chunk size; files that span
// steps, steps that span files, and a run dropped in the middle of a file.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "check/package_validation.h"
#include "engine_fixture.h"

namespace {

using Probe = PatchClassProbe;

// The new file as the format defines it: the old file cut or zero-filled to newSize, then
// every record copied over it in stored order.
Bytes wholeImage(const Bytes& oldContent, std::uint32_t newSize, const std::vector<package::Record>& records) {
    Bytes image(newSize, 0);
    std::copy_n(oldContent.begin(), std::min<std::size_t>(oldContent.size(), newSize), image.begin());
    for (const package::Record& record : records)
        if (!record.data.empty()) std::copy(record.data.begin(), record.data.end(), image.begin() + record.offset);
    return image;
}

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes content(size);
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<unsigned char>(seed * 31 + i * 7 + i / 13);
    return content;
}

Bytes filled(std::size_t size, unsigned char value) { return Bytes(size, value); }

class StreamedPassTest : public EngineTest {
protected:
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& item : std::filesystem::recursive_directory_iterator(root))
            if (isTemporaryName(item.path().lexically_relative(root).string())) found.push_back(item.path().string());
        return found;
    }
    // check("") until the run is idle or finished, counting the steps that left a file
    // half done.
    int runCountingSplitFiles() {
        int split = 0;
        for (int calls = 0; patch->getProcess() != 0 && patch->getProcess() != 4 && calls < 100000; ++calls) {
            patch->check("");
            if (patch->getFilePercent() >= 0) ++split;
        }
        return split;
    }
};

struct RecordCase {
    const char* name;
    Bytes oldContent;
    std::uint32_t newSize;
    std::vector<package::Record> records;
};

std::vector<RecordCase> recordCases() {
    const Bytes old40 = pattern(40, 1);
    return {
        {"\\straddling", old40, 40, {{5, filled(9, 0xA1)}, {15, filled(2, 0xA2)}, {31, filled(9, 0xA3)}}},
        {"\\overlapping, later wins", old40, 40,
         {{4, filled(20, 0xB1)}, {10, filled(3, 0xB2)}, {0, filled(12, 0xB3)}, {11, filled(1, 0xB4)}}},
        {"\\out of order", old40, 40, {{30, filled(5, 0xC1)}, {2, filled(6, 0xC2)}, {17, filled(8, 0xC3)}}},
        {"\\long record then short ones inside it", old40, 40,
         {{0, filled(40, 0xD1)}, {3, filled(2, 0xD2)}, {38, filled(2, 0xD3)}}},
        {"\\growing across chunks", old40, 75, {{38, filled(37, 0xE1)}, {50, filled(4, 0xE2)}}},
        {"\\growing, tail out of order", old40, 70, {{55, filled(15, 0xE3)}, {40, filled(15, 0xE4)}}},
        {"\\shrinking across chunks", old40, 17, {{16, filled(1, 0xF1)}}},
        {"\\shrinking to nothing", old40, 0, {}},
        {"\\zero-length records beyond newSize", old40, 40,
         {{3, filled(1, 0x11)}, {40, {}}, {9999, {}}, {20, filled(4, 0x12)}, {0xFFFFFFFFu, {}}}},
        {"\\no records", old40, 40, {}},
    };
}

TEST_F(StreamedPassTest, RecordsGiveTheWholeImageResultForEveryChunkSize) {
    const std::vector<RecordCase> cases = recordCases();
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{16}, std::size_t{64},
                                    std::size_t{256 * 1024}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        package::PackageWriter writer = newPackage();
        for (const RecordCase& c : cases) {
            writeFile(c.name + 1, c.oldContent);
            writer.addDiffEntry(c.name, static_cast<std::uint32_t>(c.oldContent.size()), crcOf(c.oldContent),
                                c.newSize, c.records);
        }
        limits.chunkBytes = chunk;
        limits.stepBytes = 5;  // files span steps when chunks are small
        start(writer);
        ASSERT_TRUE(patch->check(root.c_str()));
        runToEnd();
        ASSERT_EQ(patch->getProcess(), 4);
        for (const RecordCase& c : cases)
            EXPECT_EQ(readFile(c.name + 1), wholeImage(c.oldContent, c.newSize, c.records)) << c.name;
        EXPECT_EQ(patch->getFailedCount(), 0u);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(StreamedPassTest, ShortFileAfterWaiverGetsZerosPastItsEndInEveryChunk) {
    // Entries expect 30 bytes; the file has 11. The rest is zeros under the records.
    const Bytes shortOld = pattern(11, 5);
    const std::vector<package::Record> records = {{9, filled(4, 0x77)}, {25, filled(2, 0x78)}};
    for (const std::size_t chunk : {std::size_t{2}, std::size_t{8}, std::size_t{4096}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        writeFile("short", shortOld);
        package::PackageWriter writer = newPackage();
        writer.addDiffEntry("\\short", 30, 0x1234u, 30, records);
        host.answers = {platform::kAnswerYes, platform::kAnswerYes};
        limits.chunkBytes = chunk;
        start(writer);
        patch->check(root.c_str());
        runToEnd();
        ASSERT_EQ(patch->getProcess(), 4);
        EXPECT_EQ(readFile("short"), wholeImage(shortOld, 30, records));
    }
}

TEST_F(StreamedPassTest, NewFileContentIsWrittenInChunks) {
    const Bytes content = pattern(1000, 9);
    package::PackageWriter writer = newPackage();
    writer.addNewFileEntry("\\made", content.data(), static_cast<std::uint32_t>(content.size()));
    limits.chunkBytes = 64;
    start(writer);
    patch->check(root.c_str());
    EXPECT_GT(runCountingSplitFiles(), 10);  // one chunk per step
    EXPECT_EQ(readFile("made"), content);
}

TEST_F(StreamedPassTest, LargeFileSpansStepsWithItsProgress) {
    const Bytes oldContent = pattern(4000, 2);
    Bytes newContent = oldContent;
    newContent[3999] ^= 0x55;
    writeFile("big", oldContent);
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\big", oldContent, newContent);
    limits.chunkBytes = 100;
    start(writer);
    patch->check(root.c_str());
    std::vector<int> percents;
    while (patch->getProcess() == 2) {
        patch->check("");
        percents.push_back(patch->getFilePercent());
    }
    // 40 chunks: the first step reads one and shows 2%, the last finishes and shows none.
    ASSERT_EQ(percents.size(), 41u);
    EXPECT_EQ(percents.front(), 2);
    EXPECT_EQ(percents[38], 97);
    EXPECT_EQ(percents[39], -1);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end() - 2));
    EXPECT_EQ(std::string(patch->getCurrentPath()), root + "\\big");
    runToEnd();
    EXPECT_EQ(readFile("big"), newContent);
}

TEST_F(StreamedPassTest, ManySmallFilesShareAStepThatEndsAtAQuestion) {
    package::PackageWriter writer = newPackage();
    for (int i = 0; i < 20; ++i) {
        const std::string name = "f" + std::to_string(100 + i);
        writeFile(name, bytesOf("old " + name));
        addDiff(writer, "\\" + name, bytesOf("old " + name), bytesOf("new " + name));
    }
    writeFile("f107", bytesOf("OLD f107"));  // same size, other CRC
    limits = StepLimits{};  // the real budget of bytes; time (fsync on a loaded machine) left out
    limits.stepMillis = 600000;
    host.answers = {platform::kAnswerYes};
    start(writer);
    patch->check(root.c_str());
    patch->check("");
    // The question ended the step at the file it names.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(std::string(patch->getCurrentPath()), root + "\\f107");
    EXPECT_EQ(Probe::count(*patch), 8u);
    patch->check("");  // the other twelve
    EXPECT_EQ(std::string(patch->getCurrentPath()), root + "\\f119");
    EXPECT_EQ(patch->getProcess(), 2);
    patch->check("");  // the end of the pass is a step of its own
    EXPECT_EQ(patch->getProcess(), 3);
    writeFile("f110", bytesOf("gone"));
    std::filesystem::remove(path("f110"));
    patch->check("");  // a failure ends the step at its file
    EXPECT_EQ(std::string(patch->getCurrentPath()), root + "\\f110");
    EXPECT_EQ(patch->getFailedCount(), 1u);
    patch->check("");
    patch->check("");
    EXPECT_EQ(patch->getProcess(), 4);
    EXPECT_EQ(readFile("f119"), bytesOf("new f119"));
    EXPECT_EQ(readFile("f107"), bytesOf("new f107"));  // the waived CRC: records laid as stored
}

// Dropping the run in the middle of a file, by abortProcess or by destroying the run.
TEST_F(StreamedPassTest, RunDroppedInTheMiddleOfAFileLeavesItOldWithoutATemporaryFile) {
    const Bytes oldContent = pattern(3000, 4);
    Bytes newContent = pattern(3500, 6);
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "aborted");
        writeFile("big", oldContent);
        package::PackageWriter writer = newPackage();
        addDiff(writer, "\\big", oldContent, newContent);
        limits.chunkBytes = 256;
        start(writer);
        patch->check(root.c_str());
        while (patch->getProcess() == 2) patch->check("");
        for (int i = 0; i < 5; ++i) patch->check("");
        ASSERT_GE(patch->getFilePercent(), 0);
        EXPECT_EQ(leftovers(), std::vector<std::string>({path(".~pt"), path(".~pt/big")}));
        if (destroy) {
            patch.reset();
        } else {
            patch->abortProcess();
            EXPECT_EQ(patch->getProcess(), 0);
            EXPECT_EQ(patch->getFilePercent(), -1);
        }
        EXPECT_EQ(readFile("big"), oldContent);
        EXPECT_TRUE(leftovers().empty());
    }
}

// A source whose stored CRC the written bytes do not match.
class WrongCrcSource : public ContentSource {
public:
    explicit WrongCrcSource(std::unique_ptr<ContentSource> inner) : inner_(std::move(inner)) {}
    Status next(unsigned char* out, std::size_t capacity, std::size_t& produced) override {
        return inner_->next(out, capacity, produced);
    }
    bool storedCrc(std::uint32_t& crc) const override {
        crc = 0xDEADBEEFu;
        return true;
    }

private:
    std::unique_ptr<ContentSource> inner_;
};

std::unique_ptr<ContentSource> wrongCrcFactory(const package::Entry& entry, package::ByteSource& bytes, OldFile* old) {
    return std::make_unique<WrongCrcSource>(makeContentSource(entry, bytes, old));
}

TEST_F(StreamedPassTest, StoredCrcMissedKeepsTheGameFileAndIsReportedWithItsOwnMessage) {
    writeFile("a", bytesOf("old a"));
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\a", bytesOf("old a"), bytesOf("new a!"));
    writer.addNewFileEntry("\\n", reinterpret_cast<const unsigned char*>("nn"), 2);
    start(writer);
    patch->setSourceFactory(wrongCrcFactory);
    patch->check(root.c_str());
    runToEnd();
    EXPECT_EQ(readFile("a"), bytesOf("old a"));
    EXPECT_FALSE(exists("n"));
    EXPECT_EQ(patch->getFailedCount(), 2u);
    ASSERT_EQ(host.boxes.size(), 4u);
    EXPECT_EQ(host.boxes[0].text, root + "\\a:\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений.");
    EXPECT_EQ(host.boxes[2].text, root + "\\n:\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений.");
    EXPECT_TRUE(leftovers().empty());
}

// The game file that a finished, not yet renamed file of the step is to replace, turned into
// a folder while the next entry begins: its rename then fails.
std::string* blockedTarget = nullptr;

std::unique_ptr<ContentSource> blockingFactory(const package::Entry& entry, package::ByteSource& bytes, OldFile* old) {
    if (blockedTarget && entry.newSize == 5) {
        std::filesystem::remove(*blockedTarget);
        std::filesystem::create_directory(*blockedTarget);
        blockedTarget = nullptr;
    }
    return makeContentSource(entry, bytes, old);
}

// Many small files share a step and are renamed together at its end: a failure in one of
// them, in its own writing or in its rename, is told for that file alone, in the order of the
// entries, and leaves the others of the step replaced and no temporary file.
TEST_F(StreamedPassTest, FailureInAStepsGroupIsToldForItsOwnFileOnly) {
    for (const bool renameFails : {false, true}) {
        SCOPED_TRACE(renameFails ? "rename fails" : "crc missed");
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        host.boxes.clear();
        package::PackageWriter writer = newPackage();
        const char* names[] = {"a1", "a2", "b3", "b4", "c5"};
        for (const char* name : names) {
            writeFile(name, bytesOf(std::string("old ") + name));
            // The fourth file is the only one of 5 bytes.
            addDiff(writer, std::string("\\") + name, bytesOf(std::string("old ") + name),
                    bytesOf(std::string(name) == "b4" ? "new 4" : std::string("new ") + name));
        }
        limits = StepLimits{};
        limits.stepMillis = 600000;
        start(writer);
        std::string target = path("a2");
        if (renameFails) {
            blockedTarget = &target;
            patch->setSourceFactory(blockingFactory);
        } else {
            patch->setSourceFactory([](const package::Entry& entry, package::ByteSource& source, OldFile* old) {
                return entry.newSize == 5 ? wrongCrcFactory(entry, source, old) : makeContentSource(entry, source, old);
            });
        }
        patch->check(root.c_str());
        runToEnd();
        blockedTarget = nullptr;
        EXPECT_EQ(patch->getProcess(), 4);
        EXPECT_EQ(patch->getFailedCount(), 1u);
        const std::string failed = renameFails ? "a2" : "b4";
        for (const char* name : names) {
            if (name == failed) continue;
            EXPECT_EQ(readFile(name), bytesOf(std::string(name) == "b4" ? "new 4" : std::string("new ") + name)) << name;
        }
        if (!renameFails) {
            EXPECT_EQ(readFile("b4"), bytesOf("old b4"));
        }
        ASSERT_EQ(host.boxes.size(), 2u);  // the file's error, then the step's failure
        EXPECT_EQ(host.boxes[0].text,
                  root + "\\" + failed +
                      (renameFails ? ":\nНе могу записать файл!\nФайл оставлен без изменений."
                                   : ":\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений."));
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(StreamedPassTest, UnknownEntryKindIsDamaged) {
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\k", bytesOf("old"), bytesOf("new"));
    Bytes changed = writer.image();
    // The entry's fourth header word, after the header and the two strings.
    const std::size_t entry = changed.size() - (16 + 4 + 3 + 4 + 8 + 3);
    changed[entry + 12] = 0x7F;
    // The validator refuses a kind it does not know; the factory, handed one anyway, gives a
    // source that writes nothing.
    ASSERT_FALSE(package::validate(changed.data(), changed.size()).valid);
    package::Entry unknown{};
    unknown.kind = 0x7F;
    unknown.newSize = 3;
    package::MemoryBytes none(nullptr, 0);
    const auto source = makeContentSource(unknown, none, nullptr);
    ASSERT_NE(source, nullptr);
    unsigned char out[8];
    std::size_t produced = 1;
    EXPECT_EQ(source->next(out, sizeof out, produced), ContentSource::Status::damaged);
    EXPECT_EQ(produced, 0u);
}

}  // namespace
