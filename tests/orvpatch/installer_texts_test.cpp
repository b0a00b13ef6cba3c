// installer --credit: a line with control characters is refused, one longer than the window
// shows is written with a warning that says how many characters fit.
#include <fstream>
#include <string>

#include "orvpatch_fixture.h"

// Builds a one-file package, makes an installer from it with an ordinary credit, then repeats that
// command with credits that are refused or too long. The ordinary run must leave stderr empty,
// which ties the later messages to the credit text.
TEST_F(OrvpatchTest, CreditLineWithControlCharactersIsRefusedAndATooLongOneWarned) {
    writeTree(path("old"), {{"a.txt", "old"}});
    writeTree(path("new"), {{"a.txt", "new"}});
    ASSERT_EQ(build(path("old"), path("new"), path("p.pkg")).exitCode, 0);
    const RunResult plain = run({"installer", path("p.pkg"), "-o", path("plain.exe"), "--credit", "www.example.org"});
    // Looked for before the exit code is asserted, so a binary without the stub skips the test
    // instead of failing it.
    if (plain.err.find("built without the installer stub") != std::string::npos)
        GTEST_SKIP() << "this orvpatch has no installer stub (no MinGW cross compiler)";
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err, "");

    for (const std::string credit : {"www.example.org\nline 2", "tab\there"}) {
        const RunResult refused = run({"installer", path("p.pkg"), "-o", path("bad.exe"), "--credit", credit});
        EXPECT_EQ(refused.exitCode, 1) << refused.err;
        EXPECT_NE(refused.err.find("holds a control character"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::ifstream(path("bad.exe")).good()) << "nothing may be written";
    }
    // One character past the reported 55 draws the warning, yet the exit code stays 0: excess
    // length does not stop the command.
    const RunResult wide = run({"installer", path("p.pkg"), "-o", path("wide.exe"), "--credit", std::string(56, 'w')});
    EXPECT_EQ(wide.exitCode, 0) << wide.err;
    EXPECT_NE(wide.err.find("warning: --credit: is 56 characters long; the window shows about 55 of them"),
              std::string::npos)
        << wide.err;
}
