// Scaffolding for the fault tests: a scratch folder per test, folder trees as maps, packages
// built by `orvpatch build`, and `orvpatch apply` runs.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "../common/temporary_name.h"

// Relative path ('/') -> content; a folder is listed with a trailing '/' and no content.
using Tree = std::map<std::string, std::string>;

struct FolderPair {
    Tree oldTree;
    Tree newTree;
};

// A folder in which one big file grows past `room` bytes while the others stay small: the
// space a full disk or a file-size limit leaves. The big file is "big file.bin".
FolderPair growingPastRoom(std::size_t room);

struct ApplyResult {
    int exitCode;
    std::string out;
    std::string err;
    std::string all() const { return out + err; }
};

// Waits until a run with its stderr on a terminal has shown the last entry of its verification
// on the bar (false if it ended before, or took more than 30 s).
bool waitForPatchPass(ChildProcess& child);
// Waits until the progress bar shows the patch pass at work: the last entry of verification
// on the bar may still be being verified, so a signal sent at that moment would come too soon.
bool waitForPatchBar(ChildProcess& child);

// Deterministic pseudo-random bytes.
std::string randomBytes(std::size_t size, unsigned seed);

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& relative) const { return root + "/" + relative; }
    void writeTree(const std::string& folder, const Tree& tree) const;
    void writeFile(const std::string& file, const std::string& content) const;
    std::string readFile(const std::string& file) const;
    // Every folder and file below `folder`; `skip` (relative to it) is left out.
    Tree readTree(const std::string& folder, const std::string& skip = "") const;
    void copyFolder(const std::string& from, const std::string& to) const;
    // Everything in the scratch folder but the game folder "game".
    Tree outsideGame() const { return readTree("", "game"); }

    // orvpatch build of `oldDir` (relative) into `newDir`, written to `package`, with `extra`
    // options.
    void buildPackage(const std::string& oldDir, const std::string& newDir, const std::string& package,
                      const std::vector<std::string>& extra = {}) const;
    ChildOptions applyOptions(const std::string& package, const std::string& game, bool yes) const;
    ApplyResult apply(const std::string& package, const std::string& game, bool yes = true,
                      long long fileSizeLimit = -1) const;

    std::string root;  // absolute, no trailing slash
};

// Files of the old tree that the new tree changes, and what a changed file must equal.
bool isOldOrNew(const Tree& oldTree, const Tree& newTree, const std::string& name, const std::string& content);
