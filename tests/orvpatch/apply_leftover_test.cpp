// apply over a folder where an interrupted replacement left its new file under the temporary
// name (a.txt missing, .~pt/a.txt whole): the file gets its name only once the package's check
// has passed and verification ended without a refusal, so a damaged package or a "no" leaves
// the folder as it was, as apply says.
#include <string>
#include <vector>

#include "check/package_validation.h"
#include "orvpatch_fixture.h"

namespace {

class ApplyLeftover : public OrvpatchTest {
protected:
    void SetUp() override {
        OrvpatchTest::SetUp();
        oldB_ = randomBytes(20000, 7);
        newB_ = oldB_;
        for (std::size_t at = 500; at < newB_.size(); at += 700) newB_[at] = static_cast<char>(newB_[at] ^ 0x33);
        newB_ += randomBytes(3000, 8);
        writeTree(path("old"), {{"a.txt", "a, the old version"}, {"b.bin", oldB_}});
        writeTree(path("new"), {{"a.txt", "a, the new version, longer"}, {"b.bin", newB_}});
        ASSERT_EQ(build(path("old"), path("new"), path("p.pkg"), {"--compact"}).exitCode, 0);
    }

    // The package with b.bin's delta stream rewritten, its header and sizes as they were.
    void damageB() const {
        Bytes image = readFile(path("p.pkg"));
        package::Index index;
        ASSERT_TRUE(package::validate(reinterpret_cast<const unsigned char*>(image.data()), image.size(), &index).valid);
        for (std::uint32_t i = 0; i < index.entryCount(); ++i) {
            if (std::string(index.name(i)) != "\\b.bin") continue;
            const package::Entry& e = index.entry(i);
            ASSERT_TRUE(e.isDelta());
            for (std::uint64_t at = e.deltaStart() + 32; at < e.payloadEnd(); at += 3)
                image[static_cast<std::size_t>(at)] = static_cast<char>(image[static_cast<std::size_t>(at)] ^ 0xA5);
        }
        writeFile(path("p.pkg"), image);
    }

    Bytes oldB_;
    Bytes newB_;
};

TEST_F(ApplyLeftover, TheLeftoverIsCompletedOnlyByARunThatMayChangeTheFolder) {
    struct Case {
        const char* what;
        bool damaged;
        Bytes b;  // b.bin in the game folder
        const char* input;
        int exitCode;
        const char* said;  // on stderr
    };
    const std::vector<Case> cases = {
        {"a sound package, b.bin as expected", false, oldB_, nullptr, 0, nullptr},
        {"b.bin the player's, the question answered no", false, oldB_ + "x", "n\n", 3,
         "stopped during verification; no file was written"},
        // Last: the package stays damaged.
        {"b.bin's delta stream damaged", true, oldB_, nullptr, 1, "invalid package"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        if (c.damaged) damageB();
        const std::string game = path("game" + std::to_string(i));
        writeTree(game, {{".~pt/a.txt", "a, the new version, longer"}, {"b.bin", c.b}});
        const Tree before = readTree(game);
        const std::string input = c.input ? c.input : "";
        const RunResult result = run({"apply", path("p.pkg"), game}, c.input ? &input : nullptr);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(readTree(game), (Tree{{"a.txt", "a, the new version, longer"}, {"b.bin", newB_}}));
            EXPECT_EQ(listFolder(game).size(), 2u) << "the temporary folder was left";
            continue;
        }
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        if (c.damaged) {
            EXPECT_NE(result.err.find("no file was written"), std::string::npos) << result.err;
        }
        EXPECT_TRUE(readTree(game) == before) << "the folder was changed although apply says no file was written";
    }
}

}  // namespace
