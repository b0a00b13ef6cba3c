// Test scaffolding for the engine: scripted host, scratch folder, packages, files.
#include "engine_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "check/package_validation.h"
#include "crc/crc32.h"

// Every box is recorded before its answer is decided, so tests can check texts and order
// afterwards. Only yes/no boxes take an answer from the queue; others get OK and leave it
// untouched. A question nobody scripted fails the test but still answers No, so the run goes on.
int ScriptedHost::messageBox(HWND owner, const char* text, const char* caption, unsigned buttons) {
    boxes.push_back(Box{owner, text, caption, buttons});
    if (buttons != platform::kButtonsYesNo) return platform::kAnswerOk;
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text;
        return platform::kAnswerNo;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

// A value longer than the buffer is cut, not refused: with capacity 4, "ABCDE" gives "ABC" and the
// terminator. Capacity must be at least 1, as one byte is kept for that terminator.
bool ScriptedHost::readMachineString(const char* key, const char* valueName, char* out, std::size_t capacity) {
    offeredCapacity = capacity;
    auto found = registry.find({key, valueName});
    if (found == registry.end()) return false;
    const std::size_t length = std::min(found->second.size(), capacity - 1);
    std::memcpy(out, found->second.data(), length);
    out[length] = '\0';
    return true;
}

// Compares position by position, one record per run of differing bytes. Old "abcd" and new "aXYdZ"
// give {1, "XY"} and {4, "Z"}: bytes past the old end count as changed. Equal contents give no
// records, and neither does a new file that is merely shorter, so its size must travel separately.
std::vector<package::Record> naiveRecords(const Bytes& oldContent, const Bytes& newContent) {
    std::vector<package::Record> records;
    std::size_t i = 0;
    while (i < newContent.size()) {
        if (i < oldContent.size() && oldContent[i] == newContent[i]) {
            ++i;
            continue;
        }
        package::Record record{static_cast<std::uint32_t>(i), {}};
        while (i < newContent.size() && !(i < oldContent.size() && oldContent[i] == newContent[i]))
            record.data.push_back(newContent[i++]);
        records.push_back(record);
    }
    return records;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::uint32_t crcOf(const Bytes& content) {
    return Crc32(content.data(), static_cast<std::uint32_t>(content.size()));
}

package::PackageWriter tableWriter() { return package::PackageWriter("Title", "SOFTWARE\\Game", "Path"); }

void expectVerdicts(const std::vector<VerdictCase>& cases) {
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.what);
        const package::Verdict verdict = package::validate(c.image.data(), c.image.size());
        // A case without a rule expects a valid package.
        if (!c.rule) {
            EXPECT_TRUE(verdict.valid) << verdict.rule << " at " << verdict.offset;
            continue;
        }
        EXPECT_FALSE(verdict.valid);
        // The failure is already reported, and an accepted package has no broken rule to compare.
        if (verdict.valid) continue;
        EXPECT_STREQ(verdict.rule, c.rule);
        EXPECT_EQ(verdict.offset, c.offset);
    }
}

void EngineTest::SetUp() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/orv-engine-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    platform::setHost(&host);
}

void EngineTest::TearDown() {
    // The patch is destroyed while its host is still set and its folder still exists.
    patch.reset();
    platform::setHost(nullptr);
    std::error_code ignored;
    // A test may have taken rights away from the root, which would stop the removal below. Errors
    // go into a code that is not looked at, so cleaning up does not throw.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root, ignored);
}

std::string EngineTest::path(const std::string& relative) const { return root + "/" + relative; }

void EngineTest::writeFile(const std::string& relative, const Bytes& content) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << relative;
}

Bytes EngineTest::readFile(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    // The function returns a value, so ASSERT cannot be used here; a missing file fails the test
    // and reads as empty.
    EXPECT_TRUE(in.good()) << relative;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool EngineTest::exists(const std::string& relative) const { return std::filesystem::exists(path(relative)); }

void EngineTest::makeFolder(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }

void EngineTest::writeTree(const Tree& tree) const {
    for (const auto& [name, content] : tree) {
        // A trailing slash marks a folder, which keeps empty folders expressible; names must not
        // be empty.
        if (name.back() == '/') {
            makeFolder(name);
            continue;
        }
        makeFolder(std::filesystem::path(name).parent_path().string());
        writeFile(name, content);
    }
}

// Uses the same key form as writeTree, but lists parent folders too: a tree written as "a/b" alone
// reads back as "a/" and "a/b".
Tree EngineTest::readTree() const {
    Tree tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = item.path().lexically_relative(root).string();
        if (item.is_directory())
            tree[relative + "/"] = {};
        else
            tree[relative] = readFile(relative);
    }
    return tree;
}

void EngineTest::addRemoval(package::PackageWriter& writer, const std::string& name, const Bytes& content) {
    writer.addRemovalEntry(name, static_cast<std::uint32_t>(content.size()), crcOf(content));
}

package::PackageWriter EngineTest::newPackage() const {
    return package::PackageWriter("Тестовый патч", "SOFTWARE\\Quorvel\\Game", "InstallPath");
}

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    // With seed 3, byte 7 is (21 + 1) % 251 = 22. The i / 7 term shifts the sequence, so it does
    // not simply repeat every 251 bytes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * seed + i / 7) % 251);
    return bytes;
}

// Needs at least 5000 bytes, the insertion point. Bytes are changed before the insertion, so
// positions count in the old file: the change at 5100 ends up at 5400. A 10000-byte file gets 10
// changed bytes and grows to 10300.
Bytes rebuilt(Bytes old) {
    for (std::size_t i = 100; i < old.size(); i += 1000) old[i] = static_cast<unsigned char>(old[i] ^ 0x5A);
    old.insert(old.begin() + 5000, 300, 'i');
    return old;
}

void EngineTest::addDiff(package::PackageWriter& writer, const std::string& name, const Bytes& oldContent,
                         const Bytes& newContent) {
    writer.addDiffEntry(name, static_cast<std::uint32_t>(oldContent.size()), crcOf(oldContent),
                        static_cast<std::uint32_t>(newContent.size()), naiveRecords(oldContent, newContent));
}

void EngineTest::addDelta(package::PackageWriter& writer, const std::string& name, const Bytes& oldContent,
                          const Bytes& newContent) {
    writer.addDeltaEntry(name, static_cast<std::uint32_t>(oldContent.size()), crcOf(oldContent),
                         static_cast<std::uint32_t>(newContent.size()), delta_test::encode(oldContent, newContent));
}

PatchClass& EngineTest::start(const package::PackageWriter& writer) { return start(writer.image()); }

PatchClass& EngineTest::start(const Bytes& package) {
    // The previous patch was built on the image, bytes and index replaced below, so it has to go
    // first.
    patch.reset();
    // The fixture keeps its own copy because the byte source is built on its memory, and the
    // caller's package may be a temporary.
    image = package;
    bytes = std::make_unique<package::MemoryBytes>(image.data(), image.size());
    const package::Verdict verdict = package::validate(*bytes, &index);
    EXPECT_TRUE(verdict.valid) << verdict.rule << " at " << verdict.offset;
    patch = std::make_unique<PatchClass>(window, index, *bytes);
    patch->setStepLimits(limits);
    return *patch;
}

int EngineTest::runToEnd() {
    int calls = 0;
    // The cap ends a run that never finishes; a result of 100000 means it was reached.
    while (isRunning(patch->phase()) && calls < 100000) {
        patch->check("");
        ++calls;
    }
    return calls;
}

void EngineTest::run(const package::PackageWriter& writer) {
    start(writer);
    // Only this first call carries the folder; the later ones pass an empty path.
    ASSERT_TRUE(patch->check(root.c_str()));
    runToEnd();
}

// Counts the calls spent in the current phase, including the one that leaves it.
int EngineTest::runPass() {
    const RunPhase state = patch->phase();
    int calls = 0;
    while (patch->phase() == state && calls < 100000) {
        patch->check("");
        ++calls;
    }
    return calls;
}

// Compared as exact text, so wording and line breaks matter; anything beyond 511 bytes is cut.
std::string sizeQuestion(const std::string& file, std::size_t yours, std::size_t original) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s:\nРазмер файла отличается от оригинального!\nВаш файл: %zu, оригинальный: %zu\n"
                  "Применить патч в любом случае?\nРекомендуется выбрать НЕТ",
                  file.c_str(), yours, original);
    return text;
}

// CRCs appear in upper-case hex without leading zeros: 0x00AB shows as AB.
std::string crcQuestion(const std::string& file, std::uint32_t yours, std::uint32_t original) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s:\nНе совпадает CRC!\nВаш файл: %X, оригинал: %X\nОтключить проверку CRC?\n"
                  "Рекомендуется выбрать НЕТ",
                  file.c_str(), static_cast<unsigned>(yours), static_cast<unsigned>(original));
    return text;
}
