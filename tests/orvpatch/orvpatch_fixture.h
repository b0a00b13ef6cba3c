// A scratch folder per test, file helpers, and a runner for the built orvpatch binary.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using Bytes = std::string;
using Tree = std::map<std::string, Bytes>;  // relative path ('/') -> content

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

class OrvpatchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:  // also for the tables of cases

    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    // Writes every file of `tree` below `folder` (created with its subfolders).
    void writeTree(const std::string& folder, const Tree& tree) const;
    void writeFile(const std::string& file, const Bytes& content) const;
    Bytes readFile(const std::string& file) const;
    Tree readTree(const std::string& folder) const;
    // Names directly in `folder`.
    std::vector<std::string> listFolder(const std::string& folder) const;
    void copyTree(const std::string& from, const std::string& to) const;

    // Runs orvpatch with `args`, feeding `input` on stdin (none: /dev/null).
    RunResult run(const std::vector<std::string>& args, const std::string* input = nullptr) const;
    // build OLD NEW -o PACKAGE with fixed title and registry texts, plus `extra`.
    RunResult build(const std::string& oldDir, const std::string& newDir, const std::string& package,
                    const std::vector<std::string>& extra = {}) const;

    std::string root_;
};

// Deterministic pseudo-random bytes.
Bytes randomBytes(std::size_t size, unsigned seed);
