// The search for each new file's source among all old files: its own old file while that
// holds its content, else the old file that holds most of it (renamed, moved, split,
// swapped), a whole-file equal one however small, never a file that cannot be a source; the
// same answers on any number of threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compact/source_finder.h"
#include "delta_test_data.h"

namespace {

namespace fs = std::filesystem;
using delta_test::Bytes;

// Writes old and new files into a directory of their own, runs source_finder::find over them and
// compares the source and the same-content flag it gives for each query. The fixture's old and
// query both write a file through put and return its description, so the files exist before find
// starts. Expected sources are positions in the list of old files, which ties the table of cases
// to that list's order. The failing cases list a file that was never written and one shorter than
// stated, and check that the message names the path.
Bytes cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The last argument is an end position, not a length as in the helper of the same name in
// delta_test_data.cpp.
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

class SourceFinder : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture running at the same time
        // in separate processes do not delete each other's files.
        root_ = fs::temp_directory_path() /
                ("source-finder-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that ended before TearDown may have left behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string put(const std::string& name, const Bytes& content) {
        const fs::path file = root_ / name;
        // The stream is a temporary, closed at the end of this statement, so the content is
        // written out before the path is returned. Binary mode keeps newline bytes from being
        // translated, which would make the file differ from the listed size.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                    static_cast<std::streamsize>(content.size()));
        return file.string();
    }
    // The prefix keeps an old file apart from a new one of the same name, which the swap cases
    // need: both sides have an "a" and a "b".
    source_finder::OldFile old(const std::string& name, const Bytes& content, bool usable = true) {
        const std::string path = put("old-" + name, content);
        return {path, content.size(), usable};
    }
    // ownOld is the position of the query's own old file in the list, or -1 when the file is new.
    source_finder::Query query(const std::string& name, const Bytes& content, std::int64_t ownOld = -1) {
        return {put("new-" + name, content), content.size(), ownOld};
    }

    fs::path root_;
};

TEST_F(SourceFinder, EachNewFileGetsTheOldFileThatHoldsItsContent) {
    const Bytes archive = delta_test::randomBytes(1, 3 << 20);
    const Bytes code = delta_test::executable(2, 600000);
    const Bytes texts = delta_test::textBytes(3, 400000);
    const Bytes a = delta_test::randomBytes(4, 200000);
    const Bytes b = delta_test::randomBytes(5, 300000);
    const Bytes small = delta_test::randomBytes(6, 40);
    Bytes editedCode = code;
    // Flips bits in 12 single bytes, at 1000, 51000 and so on to 551000, so the file is no longer
    // equal but nearly all of it still matches.
    for (std::size_t i = 1000; i < editedCode.size(); i += 50000) editedCode[i] ^= 0x5A;
    // The numbers at the ends of the lines are the values that source and ownOld refer to;
    // inserting an entry anywhere but at the end means renumbering the cases.
    const std::vector<source_finder::OldFile> olds = {
        old("archive", archive),         // 0
        old("code", code),               // 1
        old("texts", texts),             // 2
        old("a", a),                     // 3
        old("b", b),                     // 4
        old("small", small),             // 5
        old("badname", texts, false),    // 6: the same content, but no source
        old("unused", delta_test::randomBytes(7, 100000)),  // 7
        old("unnamed", delta_test::randomBytes(10, 300000), false),  // 8: no source either
    };
    struct Expect {
        const char* what;
        source_finder::Query query;
        std::int64_t source;
        bool sameContent;
    };
    // The less obvious cases rest on proportions. "a-grown" has 200000 of its 350000 bytes from
    // its own old file, about 57%, so it keeps that file; "joined" has 100000 bytes of texts
    // against 3 MiB of archive, so archive wins.
    const Expect cases[] = {
        {"renamed", query("renamed", archive), 0, true},
        {"unchanged own file", query("code-same", code, 1), 1, true},
        {"changed own file", query("code-edited", editedCode, 1), 1, false},
        {"moved and edited", query("code-moved", editedCode), 1, false},
        {"first half of a split", query("part1", slice(archive, 0, archive.size() / 2)), 0, false},
        {"second half of a split", query("part2", slice(archive, archive.size() / 2, archive.size())), 0, false},
        {"joined: the old file holding more of it", query("joined", cat(slice(texts, 0, 100000), archive)), 0, false},
        {"swap: a's name with b's content", query("a", b, 3), 4, true},
        {"swap: b's name with a's content", query("b", a, 4), 3, true},
        {"own file kept while it holds half", query("a-grown", cat(a, slice(b, 0, 150000)), 3), 3, false},
        {"too small to sample, equal whole", query("small-moved", small), 5, true},
        {"new content: no source", query("fresh", delta_test::randomBytes(8, 500000)), -1, false},
        {"new content, own file kept", query("fresh-own", delta_test::randomBytes(9, 500000), 7), 7, false},
        {"empty: no source", query("empty", Bytes()), -1, false},
        {"a file that cannot be a source is passed over", query("texts-moved", texts), 2, true},
        {"only a file that cannot be a source holds it", query("unnamed-moved", delta_test::randomBytes(10, 300000)), -1,
         false},
    };
    // Queries are pushed in the order of cases, so one index serves cases, queries and answers
    // below.
    std::vector<source_finder::Query> queries;
    for (const Expect& c : cases) queries.push_back(c.query);
    std::vector<source_finder::Answer> answers;
    std::string error;
    ASSERT_TRUE(source_finder::find(olds, queries, answers, error, nullptr, 4)) << error;
    // This has to stop the test on a mismatch, since the loops below index answers by query.
    ASSERT_EQ(answers.size(), queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(answers[i].source, cases[i].source);
        EXPECT_EQ(answers[i].sameContent, cases[i].sameContent);
    }
    // The same answers on one thread and on many.
    for (const unsigned threads : {1u, 15u}) {
        std::vector<source_finder::Answer> again;
        ASSERT_TRUE(source_finder::find(olds, queries, again, error, nullptr, threads)) << error;
        for (std::size_t i = 0; i < queries.size(); ++i) {
            EXPECT_EQ(again[i].source, answers[i].source) << cases[i].what << ", " << threads << " threads";
            EXPECT_EQ(again[i].sameContent, answers[i].sameContent) << cases[i].what << ", " << threads << " threads";
        }
    }
}

TEST_F(SourceFinder, AFileThatCannotBeReadIsNamed) {
    // "gone" is listed with a size but never written, while the readable file beside it shows that
    // one bad entry is enough to fail the search.
    const std::vector<source_finder::OldFile> olds = {old("kept", delta_test::randomBytes(1, 1000)),
                                                      {(root_ / "gone").string(), 5000, true}};
    std::vector<source_finder::Answer> answers;
    std::string error;
    EXPECT_FALSE(source_finder::find(olds, {query("x", delta_test::randomBytes(2, 100))}, answers, error));
    EXPECT_NE(error.find((root_ / "gone").string()), std::string::npos) << error;
    // A file shorter than listed (it shrank since) is an error too, not a short sample.
    const std::vector<source_finder::OldFile> shrunk = {{old("short", delta_test::randomBytes(3, 1000)).path, 2000, true}};
    // Without this, text left from the first failure could be mistaken for the second one's
    // message.
    error.clear();
    // There are no queries here, so the failure has to come from reading the old files alone.
    EXPECT_FALSE(source_finder::find(shrunk, {}, answers, error));
    EXPECT_NE(error.find("old-short"), std::string::npos) << error;
}

}  // namespace
