// Test scaffolding for the engine: a scripted platform host, a scratch folder, packages
// built with the project's writer, and a probe into PatchClass's run position.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format/package.h"
#include "format/package_writer.h"
#include "delta_test_data.h"
#include "run/patch.h"
#include "io/platform_host.h"
#include "../common/temporary_name.h"

struct PatchClassProbe {
    static std::uint32_t count(const PatchClass& p) { return p.core.count(); }
    static std::string gamePath(PatchClass& p) { return p.core.gamePath(); }
    static std::string regKey(const PatchClass& p) { return p.regKey; }
    static std::string regValue(const PatchClass& p) { return p.regValue; }
    static bool noSizeCheck(const PatchClass& p) { return p.core.noSizeCheck(); }
    static bool noCrcCheck(const PatchClass& p) { return p.core.noCrcCheck(); }
};

// Answers each question from a script and records every box.
class ScriptedHost : public platform::PlatformHost {
public:
    struct Box {
        HWND owner;
        std::string text;
        std::string caption;
        unsigned buttons;
    };

    int messageBox(HWND owner, const char* text, const char* caption, unsigned buttons) override;
    bool readMachineString(const char* key, const char* valueName, char* out, std::size_t capacity) override;

    std::deque<int> answers;  // for questions, in order; a question with none left fails the test
    std::vector<Box> boxes;
    std::map<std::pair<std::string, std::string>, std::string> registry;
    std::size_t offeredCapacity = 0;
};

using Bytes = std::vector<unsigned char>;
using Tree = std::map<std::string, Bytes>;  // relative path ('/'); folders end in '/'

// One changed run per record, no merging: enough to describe any pair of files.
std::vector<package::Record> naiveRecords(const Bytes& oldContent, const Bytes& newContent);
Bytes bytesOf(const std::string& text);
// Deterministic bytes that are neither one value nor random: a stand-in for file contents.
Bytes pattern(std::size_t size, unsigned seed);
// `old` rebuilt as a delta entry meets it: a byte flipped every 1000 from 100, and 300 bytes
// inserted at 5000 (`old` must be longer than that).
Bytes rebuilt(Bytes old);
std::uint32_t crcOf(const Bytes& content);
using delta_test::addSourceDelta;

// The small packages of the validator tables: fixed header texts ("SOFTWARE\Game", "Path"),
// so that the first entry lies at kTableFirstEntry.
package::PackageWriter tableWriter();
constexpr std::size_t kTableFirstEntry = 132 + 4 + 14 + 4 + 5;

// A row of a validator table: a package image and the rule it breaks at `offset` (nullptr:
// the package is valid).
struct VerdictCase {
    const char* what;
    Bytes image;
    const char* rule;
    std::size_t offset;
};
void expectVerdicts(const std::vector<VerdictCase>& cases);

// The size and CRC questions of verification, as their boxes read for `file`.
std::string sizeQuestion(const std::string& file, std::size_t yours, std::size_t original);
std::string crcQuestion(const std::string& file, std::uint32_t yours, std::uint32_t original);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& relative) const;  // relative uses '/'
    void writeFile(const std::string& relative, const Bytes& content) const;
    Bytes readFile(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    void makeFolder(const std::string& relative) const;
    // Every file and folder of `tree` below the game folder, or all that is there.
    void writeTree(const Tree& tree) const;
    Tree readTree() const;

    // Starts a package whose title, key and value are fixed test texts.
    package::PackageWriter newPackage() const;
    // A diff entry turning `oldContent` into `newContent` under `name` ("\\a\\b").
    static void addDiff(package::PackageWriter& writer, const std::string& name, const Bytes& oldContent,
                        const Bytes& newContent);
    // A delta entry turning `oldContent` into `newContent`, encoded as `build --compact` does.
    static void addDelta(package::PackageWriter& writer, const std::string& name, const Bytes& oldContent,
                         const Bytes& newContent);
    // A removal of the file `name` that holds `content`.
    static void addRemoval(package::PackageWriter& writer, const std::string& name, const Bytes& content);
    // Validates the image (the tests' packages must be valid) and builds the run on its index,
    // reading the image in place: a test may change it afterwards.
    PatchClass& start(const package::PackageWriter& writer);
    PatchClass& start(const Bytes& package);
    // check("") until the run is idle or finished; returns the number of calls.
    int runToEnd();
    // check("") until the state changes; returns the number of calls.
    int runPass();
    // Starts the run on the scratch folder, then verifies and patches, answering from
    // `host.answers`.
    void run(const package::PackageWriter& writer);

    // One file per step unless a test says otherwise: the steps of the passes can then be
    // counted file by file.
    StepLimits limits = [] {
        StepLimits one;
        one.stepBytes = 1;
        return one;
    }();
    ScriptedHost host;
    std::string root;
    Bytes image;
    package::Index index;
    std::unique_ptr<package::MemoryBytes> bytes;
    std::unique_ptr<PatchClass> patch;
    HWND window = reinterpret_cast<HWND>(0x1234);
};
