// The worker pool behind `build --compact`: the payloads of a build's files are the same bytes
// whatever the number of threads, though a file encoded alone takes every core and files
// encoded together share them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compact/compact_pipeline.h"
#include "delta_test_data.h"
#include "image_fixtures.h"

namespace {

namespace fs = std::filesystem;
using delta_test::Bytes;

class CompactPipelineThreads : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / "compact-pipeline-threads";
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string put(const std::string& name, const Bytes& content) {
        const fs::path file = root_ / name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                    static_cast<std::streamsize>(content.size()));
        return file.string();
    }

    fs::path root_;
};

std::vector<CompactResult> encodeAll(const std::vector<CompactJob>& jobs, unsigned threads) {
    CompactPipeline pipeline(jobs, threads);
    std::vector<CompactResult> results;
    for (std::size_t i = 0; i < jobs.size(); ++i) results.push_back(pipeline.take(i, nullptr));
    return results;
}

TEST_F(CompactPipelineThreads, TheSamePayloadsWhateverTheNumberOfThreads) {
    std::vector<CompactJob> jobs;
    const auto job = [&](const std::string& name, const Bytes& from, const Bytes& to) {
        CompactJob j;
        j.oldPath = put(name + ".old", from);
        j.newPath = put(name + ".new", to);
        j.bytes = from.size() + to.size();
        jobs.push_back(j);
    };
    // A program rebuilt over several stretches (its ways tried and written side by side, its
    // stretches' parses at once), one within a stretch, a text with an insertion, and a
    // program encoded beside the others.
    using delta_test::ImageFormat;
    using delta_test::Rebuild;
    const auto program = delta_test::rebuiltImage(ImageFormat::pe32, Rebuild::movedTargets, 31, 9u << 20);
    job("program", program.first, program.second);
    const auto small = delta_test::rebuiltImage(ImageFormat::pe32plus, Rebuild::newTargets, 32, 600000);
    job("small", small.first, small.second);
    Bytes text = delta_test::textBytes(33, 2u << 20);
    Bytes edited = text;
    const Bytes inserted = delta_test::textBytes(34, 5000);
    edited.insert(edited.begin() + 700000, inserted.begin(), inserted.end());
    job("text", text, edited);
    Bytes code = delta_test::executable(35, 3u << 20);
    job("code", code, delta_test::executable(35, 3u << 20, 1u << 20, 3000));

    const std::vector<CompactResult> one = encodeAll(jobs, 1);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ASSERT_TRUE(one[i].ok) << one[i].error;
        EXPECT_FALSE(one[i].payload.empty()) << jobs[i].newPath;
    }
    for (const unsigned threads : {3u, 8u}) {
        const std::vector<CompactResult> many = encodeAll(jobs, threads);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            ASSERT_TRUE(many[i].ok) << many[i].error;
            EXPECT_TRUE(many[i].payload == one[i].payload) << jobs[i].newPath << " on " << threads << " threads";
        }
    }
}

}  // namespace
