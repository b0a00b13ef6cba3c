// Every option of every command is named in that command's --help, in `orvpatch --help` and in
// both READMEs and the publisher's guide (which ships in the .deb and the zip as the tool's
// reference), and the parser knows it.
#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orvpatch_fixture.h"

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether `text` names `option` as a whole word ("--icon", not "--icons").
bool names(const std::string& text, const std::string& option) {
    for (std::size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
        const char before = at == 0 ? ' ' : text[at - 1];
        const char after = at + option.size() < text.size() ? text[at + option.size()] : ' ';
        if (before != '-' && !std::isalnum(static_cast<unsigned char>(before)) && after != '-' &&
            !std::isalnum(static_cast<unsigned char>(after)))
            return true;
    }
    return false;
}

// Runs of blanks and line breaks as one blank.
std::string collapsed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

}  // namespace

// A command's usage line ("usage: orvpatch COMMAND ..." up to the blank line) stands word for
// word in `orvpatch --help`, in the tool's README and in the publisher's guide, and names exactly
// the options its parser takes.
TEST_F(OrvpatchTest, EveryUsageLineMatchesTheCommandsOptions) {
    const std::vector<std::pair<std::string, std::set<std::string>>> commands = {
        {"build", {"-o", "--title", "--reg-key", "--reg-value", "--names", "--compact", "--keep-removed", "--repair",
                   "--progress", "--quiet"}},
        {"inspect", {"--json"}},
        {"apply", {"--yes", "--progress"}},
        {"installer",
         {"-o", "--background", "--credit", "--icon", "--as-invoker", "--product-name", "--company-name",
          "--file-version", "--product-version"}},
    };
    const std::string overview = collapsed(run({"--help"}).out);
    const std::string reference = collapsed(readText(ORV_SOURCE_DIR "/tools/orvpatch/README.md"));
    const std::string guide = collapsed(readText(ORV_SOURCE_DIR "/docs/publishers-guide.md"));
    const std::regex option(R"((?:^|[\s\[|])(-o|--[a-z][a-z0-9-]*))");
    for (const auto& [command, known] : commands) {
        SCOPED_TRACE(command);
        const std::string help = run({command, "--help"}).out;
        const std::string prefix = "usage: orvpatch ";
        ASSERT_EQ(help.rfind(prefix + command + " ", 0), 0u) << help;
        const std::string synopsis = collapsed(help.substr(prefix.size(), help.find("\n\n") - prefix.size()));
        EXPECT_NE(overview.find(" " + synopsis + " "), std::string::npos) << "orvpatch --help lacks: " << synopsis;
        EXPECT_NE(reference.find("orvpatch " + synopsis + " "), std::string::npos)
            << "tools/orvpatch/README.md lacks: " << synopsis;
        EXPECT_NE(guide.find("orvpatch " + synopsis + " "), std::string::npos)
            << "docs/publishers-guide.md lacks: " << synopsis;
        std::set<std::string> listed;
        for (std::sregex_iterator it(synopsis.begin(), synopsis.end(), option), end; it != end; ++it)
            listed.insert((*it)[1]);
        EXPECT_EQ(listed, known);
        for (const std::string& name : known) {
            const RunResult given = run({command, name});
            EXPECT_EQ(given.err.find("unknown option"), std::string::npos) << name << ": " << given.err;
        }
    }
}

TEST_F(OrvpatchTest, EveryOptionIsInTheHelpBothReadmesAndTheGuide) {
    // What each command's parser takes; a command's own --help may add more, which count too.
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"build", {"-o", "--title", "--reg-key", "--reg-value", "--names", "--compact", "--keep-removed", "--repair",
                   "--progress", "--quiet"}},
        {"inspect", {"--json"}},
        {"apply", {"--yes", "--progress"}},
        {"installer",
         {"-o", "--background", "--credit", "--icon", "--as-invoker", "--product-name", "--company-name",
          "--file-version", "--product-version"}},
    };
    const std::string overview = run({"--help"}).out;
    const std::string readme = readText(ORV_SOURCE_DIR "/README.md");
    const std::string reference = readText(ORV_SOURCE_DIR "/tools/orvpatch/README.md");
    const std::string guide = readText(ORV_SOURCE_DIR "/docs/publishers-guide.md");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(reference.empty());
    ASSERT_FALSE(guide.empty());
    const std::regex option(R"((?:^|[\s\[|])(-o|--[a-z][a-z0-9-]*))");
    for (const auto& [command, known] : commands) {
        const RunResult help = run({command, "--help"});
        ASSERT_EQ(help.exitCode, 0) << command;
        std::set<std::string> all(known.begin(), known.end());
        for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
            if ((*it)[1] != "--help") all.insert((*it)[1]);
        for (const std::string& name : all) {
            SCOPED_TRACE(command + " " + name);
            EXPECT_TRUE(names(help.out, name)) << "not in orvpatch " << command << " --help";
            EXPECT_TRUE(names(overview, name)) << "not in orvpatch --help";
            EXPECT_TRUE(names(readme, name)) << "not in README.md";
            EXPECT_TRUE(names(reference, name)) << "not in tools/orvpatch/README.md";
            EXPECT_TRUE(names(guide, name)) << "not in docs/publishers-guide.md";
            const RunResult given = run({command, name});
            EXPECT_EQ(given.err.find("unknown option"), std::string::npos) << given.err;
        }
    }
}
