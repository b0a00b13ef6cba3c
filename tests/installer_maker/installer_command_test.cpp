// The installer command as a user meets it: arguments, refusals with their messages and
// exit codes, and no file left behind when it refuses.
#include "check/package_validation.h"
#include "cli/installer_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "format/package_writer.h"
#include "format/package.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "test_stubs.h"

namespace {

// What one run gives back: the exit code and the text of each stream kept apart, so a test can
// tell a message on the error stream from one on the output stream.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

class InstallerCommand : public ::testing::Test {
protected:
    // A skip here returns before the stub is loaded and keeps the test body from running, so even
    // the tests that pass their own stub are skipped without built stubs. Otherwise each test
    // starts with exactly one file in its folder, patch.pkg, which is why every expected folder
    // listing names it.
    void SetUp() override {
        if (!stubsBuilt()) GTEST_SKIP() << "test stubs not built";
        stub_ = loadStub("in_place");
        package_ = makePackage(2000);
        writeFile(dir_.file("patch.pkg"), package_);
    }

    // Calls the command in-process with string streams in place of the terminal. `args` is taken
    // by value because the command name is put in front as argv[0] and the command gets mutable
    // pointers into the strings.
    Outcome run(std::vector<std::string> args, const StubImage* stub = nullptr) {
        args.insert(args.begin(), "installer");
        std::vector<char*> argv;
        // The pointers are taken only after the insert above, since growing the vector would move
        // the strings. No null pointer ends the array; the count passed along is what bounds it.
        for (std::string& arg : args) argv.push_back(arg.data());
        std::ostringstream out, err;
        // A null `stub` pointer means the fixture's stub. A StubImage that itself holds null data
        // is a different case and is passed on as it is.
        const StubImage given = stub ? *stub : StubImage{stub_.data(), stub_.size()};
        const int code = runInstallerCommand(static_cast<int>(argv.size()), argv.data(), given, out, err);
        return {code, out.str(), err.str()};
    }

    // Nothing but the inputs in the folder: no output, no temporary file.
    void expectNothingWritten(const std::vector<std::string>& inputs) {
        // A folder is listed in no particular order, so both lists are sorted before the
        // comparison. Being an exact match, it also fails when an input has vanished.
        std::vector<std::string> names = dir_.names();
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = inputs;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }

    // Google Test builds a new fixture object for each test, so no test sees the files of another,
    // and the folder goes with the object.
    TempDir dir_;
    Bytes stub_;
    Bytes package_;
};

// The credit is Cyrillic text passed as UTF-8, which must be accepted. The package is read back
// out of the written installer and compared byte for byte with the input.
TEST_F(InstallerCommand, WritesTheInstaller) {
    const Outcome r = run({dir_.file("patch.pkg"), "-o", dir_.file("setup.exe"), "--credit", "www.пример.рф"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("wrote " + dir_.file("setup.exe")), std::string::npos) << r.out;
    EXPECT_EQ(carriedPackage(readFile(dir_.file("setup.exe"))), package_);
    expectNothingWritten({"patch.pkg", "setup.exe"});
}

// Reads the resources back from the written file instead of relying on the command's output, then
// runs again without options to show the defaults.
TEST_F(InstallerCommand, OptionsReachTheManifestVersionAndIcon) {
    writeFile(dir_.file("own.ico"), makeIcon());
    const Outcome r = run({dir_.file("patch.pkg"), "-o", dir_.file("setup.exe"), "--as-invoker", "--icon",
                           dir_.file("own.ico"), "--company-name", "ООО «Квор»", "--file-version", "3.1"});
    ASSERT_EQ(r.code, 0) << r.err;
    const rsrc::Tree tree = rsrc::readTree(pe::PeImage(readFile(dir_.file("setup.exe"))));
    // The lookup goes by type, then id 1, then language 1033 (US English); the version resource
    // below is found the same way.
    const rsrc::Data* manifest = rsrc::find(tree, rsrc::Key{rsrc::kTypeManifest}, rsrc::Key{1u}, 1033);
    ASSERT_NE(manifest, nullptr);
    const std::string text(manifest->bytes.begin(), manifest->bytes.end());
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos) << text;
    EXPECT_EQ(tree.entries.at(rsrc::Key{rsrc::kTypeManifest}).entries.size(), 1u) << "the stub's own manifest goes";
    // makeIcon() gives two images, 4 and 8 bits deep. Each becomes an icon resource of its own,
    // and a single group ties them together.
    EXPECT_EQ(tree.entries.at(rsrc::Key{rsrc::kTypeIcon}).entries.size(), 2u);
    EXPECT_EQ(tree.entries.at(rsrc::Key{rsrc::kTypeIconGroup}).entries.size(), 1u);
    const rsrc::Data* version = rsrc::find(tree, rsrc::Key{rsrc::kTypeVersion}, rsrc::Key{1u}, 1033);
    ASSERT_NE(version, nullptr);
    const std::u16string company = u"ООО «Квор»";
    // Version resources hold their text as UTF-16, so the name is searched for as raw bytes: 10
    // code units, hence 20 bytes. The bytes are taken in the host's order, which matches the
    // file's on a little-endian host.
    const Bytes utf16(reinterpret_cast<const unsigned char*>(company.data()),
                      reinterpret_cast<const unsigned char*>(company.data() + company.size()));
    EXPECT_NE(std::search(version->bytes.begin(), version->bytes.end(), utf16.begin(), utf16.end()),
              version->bytes.end());

    // This run writes over the setup.exe of the first one, so what is read next shows the
    // defaults: without --as-invoker the manifest asks for administrator rights.
    ASSERT_EQ(run({dir_.file("patch.pkg"), "-o", dir_.file("setup.exe")}).code, 0);
    const rsrc::Tree plain = rsrc::readTree(pe::PeImage(readFile(dir_.file("setup.exe"))));
    const rsrc::Data* admin = rsrc::find(plain, rsrc::Key{rsrc::kTypeManifest}, rsrc::Key{1u}, 1033);
    ASSERT_NE(admin, nullptr);
    EXPECT_NE(std::string(admin->bytes.begin(), admin->bytes.end()).find("level=\"requireAdministrator\""),
              std::string::npos);
}

// The old output is ten 'x' bytes. The result must parse as a PE image, so the old content may
// neither stop the run nor remain at the start of the file.
TEST_F(InstallerCommand, ReplacesAnExistingOutputWhole) {
    writeFile(dir_.file("setup.exe"), Bytes(10, 'x'));
    ASSERT_EQ(run({dir_.file("patch.pkg"), "-o", dir_.file("setup.exe")}).code, 0);
    EXPECT_NO_THROW(pe::PeImage(readFile(dir_.file("setup.exe"))));
}

TEST_F(InstallerCommand, HelpDescribesTheCommand) {
    const Outcome r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest of the text.
    EXPECT_EQ(r.out.rfind("usage: orvpatch installer PACKAGE -o SETUP.exe [--background BMP] [--credit TEXT]\n", 0), 0u);
    for (const char* option : {"-o SETUP.exe", "--background BMP", "--credit TEXT", "--icon ICO", "--as-invoker",
                               "--product-name TEXT", "--company-name TEXT", "--file-version X.Y.Z.W",
                               "--product-version X.Y.Z.W", "Exit codes"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// `fault` is only the middle of the expected message; the test adds the command's prefix and the
// pointer to --help around it.
struct Misuse {
    std::vector<std::string> args;
    const char* fault;
};

// Usage errors end with code 2, while refused inputs in the other tests end with 1. The error text
// is compared whole, so a second complaint in the same run would fail too.
TEST_F(InstallerCommand, BadArgumentsAreUsageErrors) {
    const std::string pkg = dir_.file("patch.pkg");
    const std::string exe = dir_.file("setup.exe");
    // The empty list runs the command with nothing but its name. Repeating -o is an error even
    // when both values are the same.
    const Misuse cases[] = {
        {{}, "expected one PACKAGE"},
        {{pkg}, "-o SETUP.exe is required"},
        {{pkg, "-o"}, "option -o needs a value"},
        {{pkg, "-o", exe, "--colour", "red"}, "unknown option --colour"},
        {{pkg, pkg, "-o", exe}, "expected one PACKAGE"},
        {{pkg, "-o", exe, "-o", exe}, "option -o given twice"},
        {{pkg, "-o", exe, "--credit", "a", "--credit", "b"}, "option --credit given twice"},
        {{pkg, "-o", exe, "--icon"}, "option --icon needs a value"},
    };
    for (const Misuse& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.fault;
        EXPECT_EQ(r.err, std::string("orvpatch installer: ") + c.fault + "\n(see orvpatch installer --help)\n");
    }
    expectNothingWritten({"patch.pkg"});
}

TEST_F(InstallerCommand, RefusesAnInvalidPackageWithTheValidatorsRuleAndOffset) {
    Bytes broken = package_;
    // The header now announces two entries while the package still holds one.
    broken[package::kEntryCountOffset] = 2;  // one entry stored
    writeFile(dir_.file("broken.pkg"), broken);
    // The expected rule and offset come from the validator itself, so this test needs no change
    // when their wording does. The assertion below makes sure that the damage is really noticed.
    const package::Verdict verdict = package::validate(broken.data(), broken.size());
    ASSERT_FALSE(verdict.valid);

    const Outcome r = run({dir_.file("broken.pkg"), "-o", dir_.file("setup.exe")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "orvpatch installer: " + dir_.file("broken.pkg") + ": not a valid patch package: " + verdict.rule +
                         " (at offset " + std::to_string(verdict.offset) + ")\n");
    expectNothingWritten({"patch.pkg", "broken.pkg"});
}

// The installer holds every entry in memory; a package of more small files than its share
// of memory holds is refused before anything is written, and one just below is not.
TEST_F(InstallerCommand, RefusesAPackageOfMoreEntriesThanTheInstallerCanHold) {
    // Builds a package of `count` empty files named \f0, \f1 and so on, so that it is the number
    // of entries and not their content that matters.
    const auto manyFiles = [](std::uint32_t count) {
        package::PackageWriter writer("Many files", "Software\\Orvandel\\Test", "Path");
        for (std::uint32_t i = 0; i < count; ++i)
            writer.addNewFileEntry("\\f" + std::to_string(i), nullptr, 0);
        return writer.image();
    };
    writeFile(dir_.file("many.pkg"), manyFiles(400000));
    const Outcome refused = run({dir_.file("many.pkg"), "-o", dir_.file("setup.exe")});
    EXPECT_EQ(refused.code, 1);
    // The fragment stops before the amount of memory, which leaves that figure free to change.
    EXPECT_NE(refused.err.find(dir_.file("many.pkg") + ": its 400000 entries would take the installer "),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("split the patch into packages of fewer files"), std::string::npos) << refused.err;
    expectNothingWritten({"patch.pkg", "many.pkg"});

    // The same file is rewritten with a quarter of the entries, and this time the run must
    // succeed.
    writeFile(dir_.file("many.pkg"), manyFiles(100000));
    const Outcome made = run({dir_.file("many.pkg"), "-o", dir_.file("setup.exe")});
    EXPECT_EQ(made.code, 0) << made.err;
}

// `extra` is the whole argument list after the command name. `message` is only the beginning of
// what follows the command's prefix, so some cases end it before the details.
struct Refusal {
    const char* what;
    std::vector<std::string> extra;
    std::string message;
};

TEST_F(InstallerCommand, RefusesOtherInputsNamingTheFaultyOne) {
    BmpShape trueColour;
    // The other fields keep their defaults, 640x480 among them, so the colour depth alone is
    // wrong.
    trueColour.bitsPerPixel = 24;
    writeFile(dir_.file("photo.bmp"), makeBmp(trueColour));
    writeFile(dir_.file("empty.pkg"), {});
    const std::string pkg = dir_.file("patch.pkg");
    const std::string exe = dir_.file("setup.exe");
    // System errors are spelled through strerror, so the expected text follows the platform. Some
    // values lie just past a limit: a name of 256 characters where 255 fit; others go further,
    // such as 70000 in a version part that ends at 65535.
    const Refusal cases[] = {
        {"missing package", {dir_.file("none.pkg"), "-o", exe}, dir_.file("none.pkg") + ": " + std::strerror(ENOENT)},
        {"empty package", {dir_.file("empty.pkg"), "-o", exe}, dir_.file("empty.pkg") + ": not a valid patch package: "},
        {"package is a folder", {dir_.path(), "-o", exe}, dir_.path() + ": "},
        {"true-colour picture", {pkg, "-o", exe, "--background", dir_.file("photo.bmp")},
         dir_.file("photo.bmp") + ": the background must be a 640x480 BMP with 8 bits per pixel and a 256-colour "
                                  "palette, but it is 640x480 with 24 bits per pixel"},
        {"missing picture", {pkg, "-o", exe, "--background", dir_.file("none.bmp")},
         dir_.file("none.bmp") + ": " + std::strerror(ENOENT)},
        {"Chinese credit", {pkg, "-o", exe, "--credit", "网站"},
         "--credit \"网站\" is not valid UTF-8 or holds a character that Windows-1251 lacks"},
        {"long credit", {pkg, "-o", exe, "--credit", std::string(300, 'w')},
         "--credit \"" + std::string(300, 'w') + "\" has 300 characters; the installer shows at most 255"},
        {"output folder missing", {pkg, "-o", dir_.file("no/setup.exe")}, dir_.file("no/setup.exe") + ": cannot create"},
        {"picture as icon", {pkg, "-o", exe, "--icon", dir_.file("photo.bmp")},
         dir_.file("photo.bmp") + ": the icon must be a Windows icon file (.ico) with at least one image, but it is a "
                                  "BMP file"},
        {"missing icon", {pkg, "-o", exe, "--icon", dir_.file("none.ico")},
         dir_.file("none.ico") + ": " + std::strerror(ENOENT)},
        {"bad version", {pkg, "-o", exe, "--file-version", "1.x"},
         "--file-version: \"1.x\" is not a version: one to four numbers 0-65535 with dots between, like 1.2.0.0"},
        {"bad product version", {pkg, "-o", exe, "--product-version", "70000"}, "--product-version: \"70000\" is not"},
        {"control character", {pkg, "-o", exe, "--company-name", "a\tb"},
         "--company-name \"a\tb\" holds a control character"},
        {"long product name", {pkg, "-o", exe, "--product-name", std::string(256, 'n')},
         "--product-name \"" + std::string(256, 'n') + "\" has 256 characters; at most 255 fit"},
    };
    for (const Refusal& c : cases) {
        const Outcome r = run(c.extra);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_EQ(r.err.rfind("orvpatch installer: " + c.message, 0), 0u) << c.what << ": " << r.err;
        // The first line break must be the last character. Empty output would pass this line, as
        // both sides are then npos, but it fails the prefix check above.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": one line";
    }
    // Checked once after the loop: an output left by any of the cases would still be in the
    // folder.
    expectNothingWritten({"patch.pkg", "photo.bmp", "empty.pkg"});
}

TEST_F(InstallerCommand, RefusesAStubThatIsNoPeFile) {
    const Bytes notPe(4096, 0x90);
    // StubImage holds just a pointer and a size, so `notPe` has to live until the run is over.
    const StubImage stub{notPe.data(), notPe.size()};
    const Outcome r = run({dir_.file("patch.pkg"), "-o", dir_.file("setup.exe")}, &stub);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "orvpatch installer: the installer stub is not usable: not a PE file: no MZ header\n");
    expectNothingWritten({"patch.pkg"});
}

TEST_F(InstallerCommand, WithoutAStubSaysWhatToInstall) {
    // The address of this empty image is passed, not a null pointer; otherwise run() would put the
    // fixture's stub in its place.
    const StubImage none{nullptr, 0};
    const Outcome r = run({dir_.file("patch.pkg"), "-o", dir_.file("setup.exe")}, &none);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "orvpatch installer: this orvpatch was built without the installer stub; install the i686-w64-mingw32 "
              "cross compiler (scripts/setup.sh) and rebuild orvpatch\n");
    expectNothingWritten({"patch.pkg"});
}

}  // namespace
