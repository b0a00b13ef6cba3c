// Scratch folders, files and the orvpatch runner for the tests.
#include "orvpatch_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// Gives each test a fresh folder under /tmp, kept in root_, and runs the tool as a child process
// through the shell. SetUp has to set root_ before path() or run() is used, since both build file
// names from it. Paths and arguments go into shell commands through shellQuoted, which wraps them
// in single quotes and writes an inner quote as '\'', so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Creates each parent folder but not the last part: /tmp/x/a/b.txt makes /tmp, /tmp/x and
// /tmp/x/a. The results of mkdir are ignored because some parents already exist; a folder that is
// really missing shows up when the file is opened.
void makeFolders(const std::string& file) {
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        ::mkdir(file.substr(0, slash).c_str(), 0755);
}

// Adds the files below folder/relative to the tree, keyed by their path from `folder`. Folders get
// no entry of their own, so comparing two trees does not notice an empty folder. The names are
// gathered and the handle closed before descending, which keeps one folder open at a time.
void collect(const std::string& folder, const std::string& relative, Tree& tree) {
    DIR* dir = ::opendir((relative.empty() ? folder : folder + "/" + relative).c_str());
    ASSERT_NE(dir, nullptr) << folder << "/" << relative;
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string child = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        // lstat does not follow links, so a symbolic link to a folder is not descended into and
        // cannot cause a loop.
        ASSERT_EQ(::lstat((folder + "/" + child).c_str(), &info), 0);
        if (S_ISDIR(info.st_mode)) {
            collect(folder, child, tree);
        } else {
            std::ifstream in(folder + "/" + child, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            tree[child] = content.str();
        }
    }
}

}  // namespace

void OrvpatchTest::SetUp() {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/orvpatch-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
}

void OrvpatchTest::TearDown() {
    // Write and search permission is restored first, because rm cannot empty a folder that lacks
    // them.
    if (!root_.empty()) std::system(("chmod -R u+rwx " + shellQuoted(root_) + " 2>/dev/null; rm -rf " + shellQuoted(root_)).c_str());
}

void OrvpatchTest::writeFile(const std::string& file, const Bytes& content) const {
    makeFolders(file);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << file;
}

void OrvpatchTest::writeTree(const std::string& folder, const Tree& tree) const {
    // The trailing slash makes makeFolders create `folder` itself, so even an empty tree leaves a
    // folder.
    makeFolders(folder + "/");
    for (const auto& [relative, content] : tree) writeFile(folder + "/" + relative, content);
}

Bytes OrvpatchTest::readFile(const std::string& file) const {
    // A file that cannot be opened reads as empty content, with no test failure.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

Tree OrvpatchTest::readTree(const std::string& folder) const {
    Tree tree;
    collect(folder, std::string(), tree);
    return tree;
}

std::vector<std::string> OrvpatchTest::listFolder(const std::string& folder) const {
    std::vector<std::string> names;
    // Unlike readTree, a folder that cannot be opened gives an empty list rather than a failure.
    // The order is whatever readdir returns.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

void OrvpatchTest::copyTree(const std::string& from, const std::string& to) const {
    // `to` should not exist yet: cp would put the copy inside an existing folder.
    ASSERT_EQ(std::system(("cp -a " + shellQuoted(from) + " " + shellQuoted(to)).c_str()), 0);
}

RunResult OrvpatchTest::run(const std::vector<std::string>& args, const std::string* input) const {
    std::string command = shellQuoted(ORVPATCH_BINARY);
    for (const std::string& arg : args) command += " " + shellQuoted(arg);
    // The three names are the same for every run, so one test must not run two commands at once.
    const std::string inFile = root_ + "/.stdin";
    const std::string outFile = root_ + "/.stdout";
    const std::string errFile = root_ + "/.stderr";
    if (input) writeFile(inFile, *input);
    command += " <" + (input ? shellQuoted(inFile) : std::string("/dev/null")) + " >" + shellQuoted(outFile) + " 2>" +
               shellQuoted(errFile);
    const int status = std::system(command.c_str());
    // -1 marks a shell that did not exit normally, which no expected exit code matches. The
    // outputs are read before the files are unlinked, and unlinking keeps them out of later
    // listings of root_.
    RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outFile), readFile(errFile)};
    ::unlink(inFile.c_str());
    ::unlink(outFile.c_str());
    ::unlink(errFile.c_str());
    return result;
}

RunResult OrvpatchTest::build(const std::string& oldDir, const std::string& newDir, const std::string& package,
                              const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"build", oldDir, newDir, "-o", package, "--title", "Тестовый патч",
                                     "--reg-key", "Software\\Orvandel\\Game", "--reg-value", "InstallPath"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
}

Bytes randomBytes(std::size_t size, unsigned seed) {
    // The standard fixes mt19937's sequence, so a seed gives the same bytes everywhere. Tests rely
    // on this when they call it twice with one seed to get an old and a new file that differ only
    // where they are edited.
    std::mt19937 random(seed);
    Bytes bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}
