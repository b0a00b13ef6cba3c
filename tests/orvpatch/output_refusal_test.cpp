// build -o and installer -o refuse an output that exists and is not a regular file, and one
// that is an input of the command (the same file, or a hard or symbolic link to it); the
// thing at that path is left as it was and no temporary file stays behind. A mapped input
// that shrinks while read is named and the unfinished output removed.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/atomic_output_file.h"
#include "os/mapped_file.h"
#include "os/input_file.h"
#include "os/mapping_watch.h"
#include "orvpatch_fixture.h"

namespace {

struct OutputCase {
    const char* what;
    std::function<bool(const std::string& target)> make;  // false: cannot be made here (skipped)
    bool installer;  // else build
    const char* message;
};

}  // namespace

TEST_F(OrvpatchTest, OutputsThatAreNotRegularFilesOrAreInputsAreRefused) {
    writeTree(path("old"), {{"a.txt", "old"}});
    writeTree(path("new"), {{"a.txt", "new"}});
    ASSERT_EQ(build(path("old"), path("new"), path("p.pkg")).exitCode, 0);
    writeFile(path("picture.bmp"), "a picture");
    const Bytes package = readFile(path("p.pkg"));
    const auto link = [](const std::string& from) {
        return [from](const std::string& target) { return ::link(from.c_str(), target.c_str()) == 0; };
    };
    const std::vector<OutputCase> cases = {
        {"build, named pipe", [](const std::string& t) { return ::mkfifo(t.c_str(), 0644) == 0; }, false,
         "is a named pipe, not a regular file; nothing was written"},
        {"build, character device",
         [](const std::string& t) { return ::mknod(t.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; }, false,
         "is a device, not a regular file"},
        {"build, folder", [](const std::string& t) { return ::mkdir(t.c_str(), 0755) == 0; }, false,
         "is a folder, not a regular file"},
        {"build, symbolic link", [&](const std::string& t) { return ::symlink(path("p.pkg").c_str(), t.c_str()) == 0; },
         false, "is a symbolic link, not a regular file"},
        {"build, hard link to an OLD file", link(path("old/a.txt")), false, "is the input "},
        {"installer, named pipe", [](const std::string& t) { return ::mkfifo(t.c_str(), 0644) == 0; }, true,
         "is a named pipe, not a regular file"},
        {"installer, hard link to the package", link(path("p.pkg")), true, "is the input "},
        {"installer, hard link to the picture", link(path("picture.bmp")), true, "is the input "},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const OutputCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string target = path("out" + std::to_string(i));
        if (!c.make(target)) {
            std::printf("skipped \"%s\": cannot make it here\n", c.what);
            continue;
        }
        struct stat before;
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        const RunResult result =
            c.installer ? run({"installer", path("p.pkg"), "-o", target, "--background", path("picture.bmp")})
                        : build(path("old"), path("new"), target);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("-o " + target + ": " + c.message), std::string::npos) << result.err;
        struct stat after;
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        for (const std::string& name : listFolder(root_))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "left behind: " << name;
    }
    // The package itself as -o, and the picture: the inputs are kept byte for byte.
    for (const std::string& input : {path("p.pkg"), path("picture.bmp")}) {
        const RunResult result = run({"installer", path("p.pkg"), "-o", input, "--background", path("picture.bmp")});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("-o " + input + ": is the input " + input + " itself"), std::string::npos)
            << result.err;
    }
    EXPECT_EQ(readFile(path("p.pkg")), package);
    EXPECT_EQ(readFile(path("picture.bmp")), "a picture");
}

// A mapped input cut short while it is read (another program rewrote it) must not end the
// tool with SIGBUS and leave the temporary output: the file is named, the output removed.
TEST_F(OrvpatchTest, AMappedInputThatShrinksIsNamedAndTheOutputRemoved) {
    writeFile(path("input.bin"), Bytes(64 * 1024, 'x'));
    const std::string input = path("input.bin");
    const std::string output = path("out.pkg");
    EXPECT_EXIT(
        {
            AtomicOutputFile out;
            std::string error;
            if (!out.create(output, error)) std::exit(3);
            MappedFile file;
            if (!file.open(input, error)) std::exit(4);
            if (::truncate(input.c_str(), 0) != 0) std::exit(5);
            volatile unsigned char last = file.data()[file.size() - 1];
            (void)last;
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "orvpatch: .*input.bin: the file shrank while it was being read; stopped, and the unfinished output was "
        "removed");
    for (const std::string& name : listFolder(root_))
        EXPECT_EQ(name.find("out.pkg"), std::string::npos) << "left behind: " << name;
}

// A build input read with plain reads that another program cuts short is named by the read,
// as a mapped one is by its fault handler; links and folders are refused when opened.
TEST_F(OrvpatchTest, APlainlyReadInputThatShrinksOrIsNoFileIsRefused) {
    writeFile(path("input.bin"), Bytes(64 * 1024, 'x'));
    ASSERT_EQ(::symlink("input.bin", path("link.bin").c_str()), 0);
    const struct {
        const char* name;
        std::string opened;
    } opens[] = {{"input.bin", ""}, {"link.bin", "is a symbolic link"}, {"", "is not a regular file"}};
    for (const auto& c : opens) {
        InputFile file;
        std::string error;
        EXPECT_EQ(file.open(path(c.name), error) ? std::string() : error, c.opened) << c.name;
    }
    InputFile file;
    std::string error;
    ASSERT_TRUE(file.open(path("input.bin"), error)) << error;
    std::vector<unsigned char> bytes(file.size());
    ASSERT_EQ(::truncate(path("input.bin").c_str(), 1000), 0);
    EXPECT_TRUE(file.read(0, bytes.data(), 1000, error)) << error;
    EXPECT_FALSE(file.read(0, bytes.data(), bytes.size(), error));
    EXPECT_EQ(error, "the file shrank while it was being read");
}

// A compact build maps an old and a new file on each of its worker threads at once: every one
// of those mappings names its file, however many are open and whichever thread made them.
TEST_F(OrvpatchTest, EveryMappingOfAParallelBuildIsNamed) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2;
    static unsigned char ranges[kThreads * kPerThread][64];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < kPerThread; ++k) {
                const int i = t * kPerThread + k;
                mapping_watch::add(ranges[i], sizeof ranges[i], "file " + std::to_string(i));
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        const char* named = mapping_watch::pathAt(ranges[i] + 10);
        EXPECT_STREQ(named ? named : "(none)", ("file " + std::to_string(i)).c_str());
    }
    for (auto& range : ranges) mapping_watch::remove(range);
    EXPECT_EQ(mapping_watch::pathAt(ranges[0]), nullptr);

    // Workers mapping and letting go at once, as many small files make them: each always finds
    // its own mapping (ThreadSanitizer once saw a slot's range read while it was filled again).
    std::atomic<int> lost{0};
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &lost] {
            for (int k = 0; k < 5000; ++k) {
                mapping_watch::add(ranges[t], sizeof ranges[t], "worker");
                if (!mapping_watch::pathAt(ranges[t] + 1)) ++lost;
                mapping_watch::remove(ranges[t]);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(lost.load(), 0);

    // The last of many open mappings, cut short, is still the one named.
    std::vector<std::string> inputs;
    for (int i = 0; i < kThreads * kPerThread + 2; ++i) {
        inputs.push_back(path("input" + std::to_string(i) + ".bin"));
        writeFile(inputs.back(), Bytes(8 * 1024, 'x'));
    }
    EXPECT_EXIT(
        {
            std::vector<std::unique_ptr<MappedFile>> files;
            std::string error;
            for (const std::string& input : inputs) {
                files.push_back(std::make_unique<MappedFile>());
                if (!files.back()->open(input, error)) std::exit(4);
            }
            if (::truncate(inputs.back().c_str(), 0) != 0) std::exit(5);
            volatile unsigned char last = files.back()->data()[files.back()->size() - 1];
            (void)last;
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "orvpatch: .*input17.bin: the file shrank while it was being read");
}
