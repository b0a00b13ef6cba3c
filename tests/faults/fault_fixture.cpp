// The fault tests' scratch folders, trees and orvpatch runs.
#include "fault_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

namespace fs = std::filesystem;

namespace {

// True once the progress bar has shown the last entry of the verification pass.
bool verificationEnded(const std::string& terminal) {
    // The text keeps each redraw of the bar, so every counter in it is tried: "verify [##..]
    // 39/40" does not count, "verify [####] 40/40" does.
    static const std::regex counter(R"(verify \[[#.]*\] (\d+)/(\d+))");
    for (std::sregex_iterator it(terminal.begin(), terminal.end(), counter), end; it != end; ++it)
        if ((*it)[1] == (*it)[2]) return true;
    return false;
}

// True once the progress bar shows the patch pass itself.
bool patchBarShown(const std::string& terminal) { return terminal.find("patch  [") != std::string::npos; }

// Checks the text gathered so far before reading more, so a bar drawn earlier is still found. Each
// read waits at most 5 ms, which lets the deadline be checked even when the child draws nothing. A
// closed terminal, or none at all, gives false.
bool waitFor(ChildProcess& child, bool (*seen)(const std::string&)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen(child.terminalText()))
        if (!child.readTerminal(5) || std::chrono::steady_clock::now() > deadline) return false;
    return true;
}

}  // namespace

bool waitForPatchPass(ChildProcess& child) { return waitFor(child, verificationEnded); }

bool waitForPatchBar(ChildProcess& child) { return waitFor(child, patchBarShown); }

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // Uses the generator's raw output, whose sequence the C++ standard fixes for each seed, so the
    // bytes do not depend on the standard library.
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

FolderPair growingPastRoom(std::size_t room) {
    FolderPair pair;
    pair.oldTree["a small.txt"] = "small and old\n";
    pair.newTree["a small.txt"] = "small and new, a little longer\n";
    // With room at 1048576 the old file has 314572 bytes and the new one 314572 + 524288 = 838860.
    // Either fits alone, but both together, 1153432, do not. The two small names sort before and
    // after this one.
    pair.oldTree["big file.bin"] = randomBytes(room * 3 / 10, 1);
    pair.newTree["big file.bin"] = pair.oldTree["big file.bin"] + randomBytes(room / 2, 2);
    pair.newTree["z added.txt"] = "added\n";
    return pair;
}

void FaultTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "orv-faults-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Symbolic links are resolved, as tests search the program's output for paths made by path().
    root = fs::canonical(pattern).string();
}

void FaultTest::TearDown() {
    std::error_code ignored;
    // Reports failure without throwing. If SetUp() failed, root is still empty and nothing is
    // removed.
    fs::remove_all(root, ignored);
}

void FaultTest::writeTree(const std::string& folder, const Tree& tree) const {
    fs::create_directories(path(folder));
    for (const auto& [name, content] : tree) {
        if (name.back() == '/') {
            fs::create_directories(path(folder + "/" + name));
            continue;
        }
        // Parents are made for each file, so a tree has to list a folder only when it is empty.
        fs::create_directories(fs::path(path(folder + "/" + name)).parent_path());
        writeFile(folder + "/" + name, content);
    }
}

void FaultTest::writeFile(const std::string& file, const std::string& content) const {
    std::ofstream out(path(file), std::ios::binary | std::ios::trunc);
    out << content;
    // A failed ASSERT returns from this function alone: writeTree() goes on with its next file,
    // though the test is marked as failed.
    ASSERT_TRUE(out.good()) << file;
}

std::string FaultTest::readFile(const std::string& file) const {
    // Opened at the end so that tellg() gives the size. A file that cannot be opened reads the
    // same as an empty one.
    std::ifstream in(path(file), std::ios::binary | std::ios::ate);
    if (!in) return std::string();
    std::string content(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

Tree FaultTest::readTree(const std::string& folder, const std::string& skip) const {
    Tree tree;
    const fs::path base = path(folder);
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(base).string();
        // Leaving out the entry is not enough: the paths below it differ from skip, so the
        // iterator must also be kept from descending.
        if (!skip.empty() && relative == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            tree[relative + "/"] = "";
        else
            tree[relative] = readFile(folder + "/" + relative);
    }
    return tree;
}

void FaultTest::copyFolder(const std::string& from, const std::string& to) const {
    std::error_code ignored;
    // Cleared first, since old files would otherwise remain and fs::copy fails on a file that
    // already exists.
    fs::remove_all(path(to), ignored);
    fs::copy(path(from), path(to), fs::copy_options::recursive);
}

void FaultTest::buildPackage(const std::string& oldDir, const std::string& newDir, const std::string& package,
                             const std::vector<std::string>& extra) const {
    std::string out;
    std::string err;
    std::vector<std::string> argv = {ORVPATCH_BINARY, "build", path(oldDir), path(newDir), "-o", path(package), "--title",
                                     "Fault test", "--reg-key", "SOFTWARE\\Quorvel\\Game", "--reg-value", "Path", "--quiet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildOptions options;
    options.argv = argv;
    const int code = runToEnd(options, &out, &err);
    ASSERT_EQ(code, 0) << out << err;
}

// Starts nothing, so a caller can still set further options, as apply() does with the size limit.
ChildOptions FaultTest::applyOptions(const std::string& package, const std::string& game, bool yes) const {
    ChildOptions options;
    options.argv = {ORVPATCH_BINARY, "apply", path(package), path(game)};
    if (yes) options.argv.push_back("--yes");
    return options;
}

ApplyResult FaultTest::apply(const std::string& package, const std::string& game, bool yes,
                             long long fileSizeLimit) const {
    ChildOptions options = applyOptions(package, game, yes);
    options.fileSizeLimit = fileSizeLimit;
    ApplyResult result{};
    result.exitCode = runToEnd(options, &result.out, &result.err);
    return result;
}

bool isOldOrNew(const Tree& oldTree, const Tree& newTree, const std::string& name, const std::string& content) {
    const auto old = oldTree.find(name);
    const auto now = newTree.find(name);
    // A name in neither tree gives false. One found only in the new tree must have the new
    // content, so a half-written added file fails.
    return (old != oldTree.end() && old->second == content) || (now != newTree.end() && now->second == content);
}
