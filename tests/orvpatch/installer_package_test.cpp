// inspect, apply and installer given an installer: the package it carries is found, checked
// against the installer's CRC-32 of it and used as the package file would be; a changed byte
// anywhere in it, in its place, or a file cut short is a damaged installer, and apply writes
// nothing. An installer made before the place (the package as the resource DATA 3) still
// reads.
#include <cstring>
#include <string>
#include <vector>

#include "cli/carried_package.h"
#include "orvpatch_fixture.h"

namespace {

constexpr char kPlaceTag[] = "ORVP\x01";  // the place's tag and the first byte of its version

class InstallerPackage : public OrvpatchTest {
protected:
    void SetUp() override {
        OrvpatchTest::SetUp();
        writeTree(path("old"), {{"data/a.bin", randomBytes(5000, 1)}, {"b.txt", "old text"}});
        writeTree(path("new"), {{"data/a.bin", randomBytes(5000, 1).replace(100, 4, "NEW!")},
                                {"b.txt", "new text"}, {"c.txt", "added"}});
        ASSERT_EQ(build(path("old"), path("new"), path("p.pkg")).exitCode, 0);
        const RunResult made = run({"installer", path("p.pkg"), "-o", path("setup.exe")});
        if (made.exitCode != 0 && made.err.find("without the installer stub") != std::string::npos)
            GTEST_SKIP() << "orvpatch was built without the installer stub";
        ASSERT_EQ(made.exitCode, 0) << made.err;
        package_ = readFile(path("p.pkg"));
        installer_ = readFile(path("setup.exe"));
        start_ = installer_.size() - package_.size();
        ASSERT_EQ(installer_.substr(start_), package_);
    }

    Bytes package_;
    Bytes installer_;
    std::size_t start_ = 0;
};

TEST_F(InstallerPackage, InspectShowsThePackageItCarries) {
    const RunResult direct = run({"inspect", path("p.pkg")});
    const RunResult carried = run({"inspect", path("setup.exe")});
    ASSERT_EQ(carried.exitCode, 0) << carried.out << carried.err;
    EXPECT_NE(carried.out.find("setup.exe: installer carrying a package of " + std::to_string(package_.size()) +
                               " bytes at offset " + std::to_string(start_) + ", its CRC-32 matches\n"),
              std::string::npos)
        << carried.out;
    // The rest is the package's own report.
    const std::string table = direct.out.substr(direct.out.find("\ntitle:"));
    EXPECT_NE(carried.out.find(table), std::string::npos) << carried.out;
    const RunResult json = run({"inspect", path("setup.exe"), "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_NE(json.out.find("\"valid\": true"), std::string::npos) << json.out;
}

TEST_F(InstallerPackage, ApplyInstallsThePackageItCarries) {
    copyTree(path("old"), path("game"));
    const RunResult r = run({"apply", path("setup.exe"), path("game"), "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readTree(path("game")), readTree(path("new")));
}

// An installer given to `orvpatch installer` gives its package again, checked first.
TEST_F(InstallerPackage, AnInstallerMadeFromAnInstallerCarriesTheSamePackage) {
    const RunResult again = run({"installer", path("setup.exe"), "-o", path("again.exe"), "--as-invoker"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const Bytes made = readFile(path("again.exe"));
    EXPECT_EQ(made.substr(made.size() - package_.size()), package_);
    Bytes damaged = installer_;
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    writeFile(path("damaged.exe"), damaged);
    const RunResult refused = run({"installer", path("damaged.exe"), "-o", path("third.exe")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("damaged installer: its package's CRC-32 is"), std::string::npos) << refused.err;
    for (const std::string& name : listFolder(root_)) EXPECT_NE(name, "third.exe");
}

TEST_F(InstallerPackage, AChangedOrCutInstallerIsDamagedAndNothingIsWritten) {
    const std::size_t place = installer_.find(kPlaceTag);
    ASSERT_NE(place, std::string::npos);
    ASSERT_EQ(installer_.find(kPlaceTag, place + 1), std::string::npos);
    struct Case {
        const char* what;
        std::size_t at;  // the byte that changes; npos: the file is cut by one byte
        const char* says;
    };
    const std::size_t name = package_.find('\\', 140);
    const Case cases[] = {
        {"the title", start_ + 3, "its package's CRC-32 is"},
        {"the entry count", start_ + 128, "its package's CRC-32 is"},
        {"the first entry's name", start_ + name + 1, "its package's CRC-32 is"},
        {"the middle of the package", start_ + package_.size() / 2, "its package's CRC-32 is"},
        {"the package's last byte", installer_.size() - 1, "its package's CRC-32 is"},
        {"the place's CRC-32", place + 20, "its package's CRC-32 is"},
        {"the place's tag", place, "its package place (resource DATA 4) is damaged"},
        {"the place's offset", place + 8, "cut short"},
        {"the place's size", place + 19, "cut short"},
        {"the file's end", std::string::npos, "cut short"},
    };
    copyTree(path("old"), path("game"));
    for (const Case& c : cases) {
        Bytes changed = installer_;
        if (c.at == std::string::npos)
            changed.pop_back();
        else
            changed[c.at] = static_cast<char>(changed[c.at] ^ 0x10);
        writeFile(path("changed.exe"), changed);
        const RunResult inspect = run({"inspect", path("changed.exe")});
        EXPECT_EQ(inspect.exitCode, 1) << c.what;
        EXPECT_NE(inspect.out.find("damaged installer"), std::string::npos) << c.what << ": " << inspect.out;
        EXPECT_NE(inspect.out.find(c.says), std::string::npos) << c.what << ": " << inspect.out;
        const RunResult apply = run({"apply", path("changed.exe"), path("game"), "--yes"});
        EXPECT_EQ(apply.exitCode, 1) << c.what;
        EXPECT_NE(apply.err.find("damaged installer"), std::string::npos) << c.what << ": " << apply.err;
        EXPECT_EQ(readTree(path("game")), readTree(path("old"))) << c.what;
    }
}

// The headers and the resource directory are untrusted too: an installer cut anywhere in
// them, or with any byte of its headers or its resource directory changed, is read within
// its bytes (the sanitizers watch) and gives a verdict.
TEST_F(InstallerPackage, FindingThePackageReadsOnlyTheFileWhateverItsHeadersSay) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(installer_.data());
    CarriedPackage where;
    std::string why;
    ASSERT_EQ(findCarriedPackage(memoryReader(bytes, installer_.size()), installer_.size(), where, why), Carrier::found);
    const std::size_t place = installer_.find(kPlaceTag);
    for (std::size_t cut = 0; cut < start_; cut += cut < 4096 ? 1 : 4093) {
        const Carrier carrier = findCarriedPackage(memoryReader(bytes, cut), cut, where, why);
        EXPECT_NE(carrier, Carrier::found) << "cut at " << cut;
    }
    // The headers, and the resource directory up to the place (its tables and entries).
    std::vector<std::size_t> changed;
    for (std::size_t at = 0; at < 1024; ++at) changed.push_back(at);
    for (std::size_t at = place > 4096 ? place - 4096 : 0; at < place + 24; ++at) changed.push_back(at);
    Bytes copy = installer_;
    auto* mutableBytes = reinterpret_cast<unsigned char*>(copy.data());
    for (const std::size_t at : changed) {
        for (const int flip : {0x01, 0x80, 0xFF}) {
            copy[at] = static_cast<char>(copy[at] ^ flip);
            const Carrier carrier = findCarriedPackage(memoryReader(mutableBytes, copy.size()), copy.size(), where, why);
            if (carrier == Carrier::found) {
                EXPECT_LE(where.offset + where.size, copy.size()) << at;
            }
            copy[at] = installer_[at];
        }
    }
}

// The installer the build makes carries the demo package as the resource DATA 3, as every
// installer did before the place.
TEST_F(InstallerPackage, AnInstallerMadeBeforeThePlaceStillReads) {
#ifdef ORV_STUB_EXE
    const RunResult r = run({"inspect", ORV_STUB_EXE});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("(an older installer: no CRC-32 to check)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("valid package"), std::string::npos) << r.out;
#else
    GTEST_SKIP() << "no cross-built installer";
#endif
}

}  // namespace
