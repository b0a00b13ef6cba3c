// run_bench: a whole patch run (all verification steps, then all patch steps) over a
// generated folder, beside the file I/O such a run cannot avoid, measured by one program.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check/package_validation.h"
#include "crc/crc32.h"
#include "classic/diff_records.h"
#include "format/package.h"
#include "format/package_writer.h"
#include "run/patch.h"
#include "io/platform_host.h"

namespace {

struct Options {
    std::string parent = "/tmp";
    std::size_t mebibytes = 256;
    std::size_t files = 32;
    int rounds = 5;
};

struct GameFile {
    std::string name;  // as in the package: a backslash, then the file name
    std::vector<unsigned char> oldContent;
    std::vector<unsigned char> newContent;
};

// xorshift64*: fast and plenty for incompressible test data.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    std::size_t below(std::size_t limit) { return static_cast<std::size_t>(next() % limit); }
    void fill(unsigned char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(next() >> 56);
    }

private:
    std::uint64_t state_;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "run_bench: %s\n", what.c_str());
    std::exit(2);
}

// Sizes around the mean, a few changes of 1 to 200 bytes scattered over each file; every
// eighth file grows and every eighth shrinks by a little.
std::vector<GameFile> makeFiles(const Options& options) {
    Random random(20240611);
    const std::size_t mean = options.mebibytes * 1024 * 1024 / options.files;
    std::vector<GameFile> files(options.files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        GameFile& file = files[i];
        char name[32];
        std::snprintf(name, sizeof name, "\\game_%02zu.dat", i);
        file.name = name;
        const std::size_t size = mean / 2 + random.below(mean);  // mean/2 .. 3*mean/2
        file.oldContent.resize(size);
        random.fill(file.oldContent.data(), size);
        file.newContent = file.oldContent;
        if (i % 8 == 3) {
            const std::size_t growth = 1 + random.below(65536);
            file.newContent.resize(size + growth);
            random.fill(file.newContent.data() + size, growth);
        } else if (i % 8 == 5) {
            file.newContent.resize(size - 1 - random.below(65536));
        }
        const std::size_t changes = 20 + random.below(60);
        for (std::size_t c = 0; c < changes; ++c) {
            const std::size_t length = 1 + random.below(200);
            const std::size_t at = random.below(file.newContent.size() - length);
            random.fill(file.newContent.data() + at, length);
        }
    }
    return files;
}

std::vector<unsigned char> buildPackage(const std::vector<GameFile>& files) {
    package::PackageWriter writer("run_bench", "Software\\run_bench", "Path");
    for (const GameFile& file : files) {
        const auto oldSize = static_cast<std::uint32_t>(file.oldContent.size());
        const auto newSize = static_cast<std::uint32_t>(file.newContent.size());
        // The records orvpatch build would store.
        writer.addDiffEntryFromNewFile(file.name, oldSize, Crc32(file.oldContent.data(), oldSize),
                                       file.newContent.data(), newSize,
                                       diff::computeRuns(file.oldContent.data(), oldSize,
                                                         file.newContent.data(), newSize));
    }
    std::vector<unsigned char> image = writer.image();
    const package::Verdict verdict = package::validate(image.data(), image.size());
    if (!verdict.valid)
        fail("the generated package is invalid at offset " + std::to_string(verdict.offset) + ": " +
             verdict.rule);
    return image;
}

std::string pathOf(const std::string& folder, const GameFile& file) {
    return folder + "/" + file.name.substr(1);
}

void writeWhole(const std::string& path, const std::vector<unsigned char>& content) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(content.data(), 1, content.size(), out) != content.size() ||
        std::fclose(out) != 0)
        fail("cannot write " + path);
}

std::vector<unsigned char> readWhole(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) fail("cannot open " + path);
    std::vector<unsigned char> content;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) content.insert(content.end(), chunk, chunk + got);
    std::fclose(in);
    return content;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every box would be a fault here (all files match); it is answered yes and counted.
class YesHost : public platform::PlatformHost {
public:
    int messageBox(HWND, const char* text, const char* caption, unsigned buttons) override {
        ++boxes;
        std::fprintf(stderr, "run_bench: unexpected box [%s] %s\n", caption, text);
        return buttons == platform::kButtonsYesNo ? platform::kAnswerYes : platform::kAnswerOk;
    }
    int boxes = 0;
};

struct Timing {
    double read = 0;   // verification pass / first read of every file
    double write = 0;  // patch pass / second read and the write of every file
    double readCpu = 0;   // user and system time of each pass; the rest is waiting
    double writeCpu = 0;
    long pageFaults = 0;  // first touches of fresh memory, over both passes
    double total() const { return read + write; }
};

// Processor time and minor page faults of this process so far.
struct Usage {
    double cpu;
    long pageFaults;
};

Usage usageNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_minflt};
}

// Ends a pass: its processor time, and the page faults of the run so far.
double cpuSince(const Usage& start, Timing& timing) {
    const Usage now = usageNow();
    timing.pageFaults += now.pageFaults - start.pageFaults;
    return now.cpu - start.cpu;
}

// Each measured run happens in a fresh process, as the installer's single run does: its
// work buffers start small and every page they touch is new.
struct EntryList {
    explicit EntryList(const std::vector<unsigned char>& image) {
        package::Index index;
        if (!package::validate(image.data(), image.size(), &index).valid) fail("invalid package");
        for (std::uint32_t i = 0; i < index.entryCount(); ++i) {
            names.emplace_back(index.name(i));
            sizes.push_back(index.entry(i).origSize);
        }
    }
    std::vector<std::string> names;
    std::vector<std::uint32_t> sizes;
};

Timing runEngine(const std::vector<unsigned char>& image, const std::string& folder) {
    package::MemoryBytes bytes(image.data(), image.size());
    package::Index index;
    if (!package::validate(bytes, &index).valid) fail("invalid package");
    YesHost host;
    platform::setHost(&host);
    Timing timing;
    Usage usage = usageNow();
    auto start = std::chrono::steady_clock::now();
    PatchClass patch(nullptr, index, bytes);
    patch.check(folder.c_str());
    while (patch.phase() == RunPhase::verifying) patch.check("");
    timing.read = secondsSince(start);
    timing.readCpu = cpuSince(usage, timing);
    usage = usageNow();
    start = std::chrono::steady_clock::now();
    while (patch.phase() == RunPhase::patching) patch.check("");
    timing.write = secondsSince(start);
    timing.writeCpu = cpuSince(usage, timing);
    platform::setHost(nullptr);
    if (patch.phase() != RunPhase::finished || patch.getFailedCount() != 0 || host.boxes != 0)
        fail("the patch run did not finish cleanly (state " + std::to_string(patch.getProcess()) + ")");
    return timing;
}

// The same stdio calls the run makes, into one buffer for the largest file: the size by
// seeking and one block read per file; then one block read and one block write per file.
// `replace` writes a temporary file and renames it over the old one instead of writing in
// place. It writes the old content back, so the folder stays as it was.
// `flush` adds what the durable replacement costs: fsync before the rename, and the folder's
// fsync after it.
Timing runReferenceIo(const std::vector<unsigned char>& image, const std::string& folder, bool replace,
                      bool flush) {
    const EntryList entries(image);
    std::vector<std::string> paths;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < entries.names.size(); ++i) {
        paths.push_back(folder + "/" + entries.names[i].substr(1));
        largest = std::max<std::size_t>(largest, entries.sizes[i]);
    }
    Timing timing;
    Usage usage = usageNow();
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<unsigned char[]> scratch(new unsigned char[largest]);  // untouched yet
    for (const std::string& path : paths) {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) fail("cannot open " + path);
        std::fseek(in, 0, SEEK_END);
        const auto size = static_cast<std::size_t>(std::ftell(in));
        std::fseek(in, 0, SEEK_SET);
        if (std::fread(scratch.get(), 1, size, in) != size) fail("short read of " + path);
        std::fclose(in);
    }
    timing.read = secondsSince(start);
    timing.readCpu = cpuSince(usage, timing);
    usage = usageNow();
    start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        const std::size_t size = entries.sizes[i];
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in || std::fread(scratch.get(), 1, size, in) != size) fail("cannot read " + path);
        std::fclose(in);
        const std::string target = replace ? path + ".~pt" : path;
        std::FILE* out = std::fopen(target.c_str(), "wb");
        if (!out || std::fwrite(scratch.get(), 1, size, out) != size || std::fflush(out) != 0 ||
            (flush && ::fsync(::fileno(out)) != 0) || std::fclose(out) != 0)
            fail("cannot write " + target);
        if (replace && std::rename(target.c_str(), path.c_str()) != 0) fail("cannot rename " + target);
        if (flush) {
            const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (folderFd < 0 || ::fsync(folderFd) != 0) fail("cannot sync " + folder);
            ::close(folderFd);
        }
    }
    timing.write = secondsSince(start);
    timing.writeCpu = cpuSince(usage, timing);
    return timing;
}

// Reading every file once, in the chunks the engine uses, into one reused buffer: the least
// a verification can cost.
Timing runReadOnce(const std::vector<unsigned char>& image, const std::string& folder) {
    const EntryList entries(image);
    Timing timing;
    Usage usage = usageNow();
    const auto start = std::chrono::steady_clock::now();
    std::vector<unsigned char> chunk(StepLimits{}.chunkBytes);
    for (const std::string& name : entries.names) {
        const std::string path = folder + "/" + name.substr(1);
        const int in = ::open(path.c_str(), O_RDONLY);
        if (in < 0) fail("cannot open " + path);
        while (::read(in, chunk.data(), chunk.size()) > 0) {
        }
        ::close(in);
    }
    timing.read = secondsSince(start);
    timing.readCpu = cpuSince(usage, timing);
    return timing;
}

// The child's side: run one kind over the folder and print its timing for the parent.
int runChild(const std::string& kind, const std::string& folder, const std::string& packagePath) {
    const std::vector<unsigned char> image = readWhole(packagePath);
    Timing timing;
    if (kind == "engine") {
        timing = runEngine(image, folder);
    } else if (kind == "read") {
        timing = runReadOnce(image, folder);
    } else if (kind == "in-place" || kind == "replace" || kind == "durable") {
        timing = runReferenceIo(image, folder, kind != "in-place", kind == "durable");
    } else {
        fail("unknown kind of run: " + kind);
    }
    std::printf("%.9f %.9f %.9f %.9f %ld\n", timing.read, timing.write, timing.readCpu, timing.writeCpu,
                timing.pageFaults);
    return 0;
}

// The parent's side: start this program again for one run and read back its timing.
Timing measureInChild(const char* kind, const std::string& folder, const std::string& packagePath) {
    ::sync();  // no write-back of an earlier phase's files runs into this one
    int channel[2];
    if (::pipe(channel) != 0) fail("cannot create a pipe");
    const pid_t child = ::fork();
    if (child < 0) fail("cannot start a child process");
    if (child == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        ::execl("/proc/self/exe", "run_bench", "--child", kind, folder.c_str(), packagePath.c_str(),
                static_cast<char*>(nullptr));
        std::perror("run_bench: cannot start itself");
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string report;
    char chunk[256];
    ssize_t got;
    while ((got = ::read(channel[0], chunk, sizeof chunk)) > 0) report.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Timing timing;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(report.c_str(), "%lf %lf %lf %lf %ld", &timing.read, &timing.write, &timing.readCpu,
                    &timing.writeCpu, &timing.pageFaults) != 5)
        fail(std::string("the ") + kind + " run failed");
    return timing;
}

// The generated files go when the program ends, also after a failure.
std::string g_tempRoot;
std::vector<std::string> g_tempFiles;

void removeTempFolder() {
    if (g_tempRoot.empty()) return;
    for (const std::string& path : g_tempFiles) {
        std::remove(path.c_str());
        std::remove((path + ".~pt").c_str());
    }
    ::rmdir((g_tempRoot + "/game").c_str());
    ::rmdir(g_tempRoot.c_str());
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) fail("missing value after " + arg);
        const char* value = argv[i + 1];
        if (arg == "--dir") {
            options.parent = value;
        } else if (arg == "--mib") {
            options.mebibytes = std::strtoul(value, nullptr, 10);
        } else if (arg == "--files") {
            options.files = std::strtoul(value, nullptr, 10);
        } else if (arg == "--rounds") {
            options.rounds = std::atoi(value);
        } else {
            fail("usage: run_bench [--dir PARENT] [--mib SIZE] [--files COUNT] [--rounds N]");
        }
    }
    if (options.files == 0 || options.mebibytes == 0 || options.rounds < 1 ||
        options.mebibytes * 1024 * 1024 / options.files < 4 * 65536)
        fail("need at least one round, one file and 256 KiB per file");
    return options;
}

void printRow(const char* what, const Timing& t, const Timing& reference) {
    std::printf("%-34s %7.3f %7.3f %7.3f  %5.2f  %7.3f %7.3f %7ld\n", what, t.read, t.write, t.total(),
                t.total() / reference.total(), t.readCpu, t.writeCpu, t.pageFaults);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") return runChild(argv[2], argv[3], argv[4]);
    const Options options = parseOptions(argc, argv);
    std::string root = options.parent + "/orv_run_bench.XXXXXX";
    if (!::mkdtemp(&root[0])) fail("cannot create a folder under " + options.parent);
    g_tempRoot = root;
    std::atexit(removeTempFolder);
    const std::string folder = root + "/game";
    const std::string packagePath = root + "/patch.orv";
    if (::mkdir(folder.c_str(), 0755) != 0) fail("cannot create " + folder);

    const std::vector<GameFile> files = makeFiles(options);
    const std::vector<unsigned char> image = buildPackage(files);
    g_tempFiles.push_back(packagePath);
    writeWhole(packagePath, image);
    std::size_t total = 0;
    for (const GameFile& file : files) {
        total += file.oldContent.size();
        g_tempFiles.push_back(pathOf(folder, file));
    }

    // The best of each kind over the rounds; each engine run starts from the old files.
    Timing bestEngine, bestInPlace, bestReplace, bestDurable, bestRead;
    const auto keepBest = [](Timing& best, const Timing& t, int round) {
        if (round == 0 || t.total() < best.total()) best = t;
    };
    for (int round = 0; round < options.rounds; ++round) {
        for (const GameFile& file : files) writeWhole(pathOf(folder, file), file.oldContent);
        keepBest(bestRead, measureInChild("read", folder, packagePath), round);
        keepBest(bestInPlace, measureInChild("in-place", folder, packagePath), round);
        keepBest(bestReplace, measureInChild("replace", folder, packagePath), round);
        keepBest(bestDurable, measureInChild("durable", folder, packagePath), round);
        keepBest(bestEngine, measureInChild("engine", folder, packagePath), round);
        for (const GameFile& file : files)
            if (readWhole(pathOf(folder, file)) != file.newContent) fail("wrong result in " + file.name);
    }

    // What the verification's CRC costs alone, over the same bytes already in memory.
    double crcSeconds = 0;
    for (int round = 0; round < options.rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::uint32_t sink = 0;
        for (const GameFile& file : files)
            sink ^= Crc32(file.oldContent.data(), static_cast<std::uint32_t>(file.oldContent.size()));
        const double seconds = secondsSince(start);
        if (sink == 0x12345678u) std::printf(" ");  // keeps the loop from being dropped
        if (round == 0 || seconds < crcSeconds) crcSeconds = seconds;
    }

    std::printf("Patch run over %zu files, %.1f MiB, package %.1f KiB; best of %d rounds\n",
                files.size(), static_cast<double>(total) / (1024 * 1024),
                static_cast<double>(image.size()) / 1024, options.rounds);
    std::printf("Each run in a fresh process. The files are read from the page cache, so this\n"
                "is the strictest case: reading is a memory copy in the kernel and every cost of\n"
                "the engine shows. cpu 1, cpu 2: user + system time of each pass (the rest of\n"
                "its time is spent waiting); faults: minor page faults (first touches of new\n"
                "memory).\n");
    std::printf("%-34s %7s %7s %7s  %5s  %7s %7s %7s\n", "seconds", "pass 1", "pass 2", "total",
                "ratio", "cpu 1", "cpu 2", "faults");
    printRow("read once in 256 KiB chunks", bestRead, bestInPlace);
    printRow("I/O: read, then read + write", bestInPlace, bestInPlace);
    printRow("I/O, to a temp file + rename", bestReplace, bestInPlace);
    printRow("I/O, temp file + fsync + rename", bestDurable, bestInPlace);
    printRow("patch run (verify, then patch)", bestEngine, bestInPlace);
    std::printf("%-34s %7.3f\n", "Crc32 over the files in memory", crcSeconds);
    // The run flushes every file before its replacement: its own design is the durable row.
    const double ratio = bestEngine.total() / bestDurable.total();
    const double verify = bestEngine.read / bestRead.read;
    std::printf("verification pass / reading every file once: %.2f (goal <= 1.10: %s)\n", verify,
                verify <= 1.10 ? "met" : "NOT MET");
    std::printf("patch run / the same I/O through a flushed temporary file and rename: %.2f\n", ratio);
    std::printf("the flush: durable / plain temporary-file I/O: %.2f (%.3f s)\n",
                bestDurable.total() / bestReplace.total(), bestDurable.total() - bestReplace.total());
    return verify <= 1.10 ? 0 : 1;
}
