// A fault test that mounts or locks things as root; whatever it set up is undone in TearDown,
// also when the test fails, and a test skips when the facility is missing.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fault_fixture.h"
#include "mounts.h"

class RootFaultTest : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root (mounts, immutable files)";
    }
    void TearDown() override {
        std::string ignored;
        for (const std::string& file : immutable_) setImmutable(file, false, ignored);
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) unmount(*it);
        FaultTest::TearDown();
    }
    // Each returns false, with the test marked skipped, when the system does not allow it.
    bool tmpfs(const std::string& relative, std::size_t bytes) {
        std::string why;
        std::filesystem::create_directories(path(relative));
        if (!mountTmpfs(path(relative), bytes, why)) return skip(why);
        mounted_.push_back(path(relative));
        return true;
    }
    bool readOnly(const std::string& relative) {
        std::string why;
        if (!bindReadOnly(path(relative), why)) return skip(why);
        mounted_.push_back(path(relative));
        return true;
    }
    bool lock(const std::string& relative) {
        std::string why;
        if (!setImmutable(path(relative), true, why)) return skip(why);
        immutable_.push_back(path(relative));
        return true;
    }

private:
    bool skip(const std::string& why) {
        skipped_ = why;
        return false;
    }

protected:
    std::string skipped_;

private:
    std::vector<std::string> mounted_;
    std::vector<std::string> immutable_;
};

// Skips the test with the reason when a RootFaultTest facility is missing.
#define REQUIRE_FACILITY(call) \
    if (!(call)) GTEST_SKIP() << "skipped: " << skipped_
