// Fuzz target: a package that the validator accepts runs through PatchClass, verification
// then patching, over a fresh scratch game folder, every question answered yes. Nothing may
// be read or written out of bounds, nothing written outside the game folder, the run must
// end in its n + 1 and n + 1 steps, a stopped verification leaves the folder untouched, and
// a run that reports no failure has written every file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "check/package_validation.h"
#include "crc/crc32.h"
#include "fuzz_target.h"
#include "format/package.h"
#include "run/patch.h"
#include "io/platform_host.h"
#include "scratch_game.h"

namespace fs = std::filesystem;

namespace {

// The engine allocates what an entry says it needs; sizes beyond this only exercise the
// allocator, so such packages are left out.
constexpr std::uint32_t kLargestFile = 1u << 20;

class YesHost : public platform::PlatformHost {
public:
    int messageBox(HWND, const char*, const char*, unsigned buttons) override {
        return buttons == platform::kButtonsYesNo ? platform::kAnswerYes : platform::kAnswerOk;
    }
};

// The last entry for each name decides what the file must hold after a run without failures.
struct EntryCollector {
    explicit EntryCollector(const package::Index& index) {
        for (std::uint32_t i = 0; i < index.entryCount(); ++i) {
            if (index.entry(i).newSize > kLargestFile) tooLarge = true;
            last[index.name(i)] = index.entry(i);
        }
    }
    std::map<std::string, package::Entry> last;
    bool tooLarge = false;
};

using Snapshot = std::map<std::string, std::string>;

// Every folder and file below `root` with its content, except the subtree `skip`.
Snapshot snapshot(const fs::path& root, const fs::path& skip) {
    Snapshot taken;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path& path = it->path();
        if (path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string relative = path.lexically_relative(root).string();
        if (it->is_directory()) {
            taken[relative] = "<folder>";
        } else {
            std::ifstream in(path, std::ios::binary);
            taken[relative] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    fuzzExpect(!error, "scratch folder can be listed");
    return taken;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh temporary folder holding the game folder and a neighbour that must stay as it is.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "orv-fuzz-XXXXXX").string();
        fuzzExpect(::mkdtemp(pattern.data()) != nullptr, "temporary folder created");
        root = pattern;
        game = root / "game";
        fs::create_directory(game);
        scratch_game::populate(game.string());
        fs::create_directory(root / "neighbour");
        std::ofstream(root / "neighbour" / "keep.txt") << "not part of the game";
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    fs::path root;
    fs::path game;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    package::MemoryBytes bytes(data, size);
    package::Index index;
    if (!package::validate(bytes, &index).valid) return 0;
    const EntryCollector entries(index);
    if (entries.tooLarge) return 0;

    ScratchFolder scratch;
    const Snapshot outsideBefore = snapshot(scratch.root, scratch.game);
    const Snapshot gameBefore = snapshot(scratch.game, fs::path());
    YesHost host;
    platform::setHost(&host);
    RunPhase state = RunPhase::idle;
    std::uint32_t failed = 0;
    {
        PatchClass patch(nullptr, index, bytes);
        // No byte or time budget ends a step here (a slow sanitized run must not change the
        // bound): a pass then takes at most a step per entry and the step that ends it, and
        // the size waiver's question ends one step more, once in the run, as does the CRC
        // waiver's when it comes between an entry's own file and its source.
        StepLimits unbounded;
        unbounded.stepBytes = UINT64_MAX;
        unbounded.stepMillis = UINT32_MAX;
        patch.setStepLimits(unbounded);
        fuzzExpect(patch.check(scratch.game.c_str()), "the folder is accepted");
        const std::uint64_t steps = 2 * (std::uint64_t{index.entryCount()} + 1) + 2;
        for (std::uint64_t i = 0; i < steps && isRunning(patch.phase()); ++i)
            patch.check("");
        state = patch.phase();
        failed = patch.getFailedCount();
    }
    platform::setHost(nullptr);

    fuzzExpect(state == RunPhase::idle || state == RunPhase::finished, "the run ends within its steps");
    fuzzExpect(snapshot(scratch.root, scratch.game) == outsideBefore, "nothing written outside the game folder");
    if (state == RunPhase::idle) {
        fuzzExpect(snapshot(scratch.game, fs::path()) == gameBefore, "a stopped verification writes nothing");
        return 0;
    }
    for (const auto& item : fs::recursive_directory_iterator(scratch.game)) {
        const std::string path = item.path().string();
        // A folder may end in the suffix (an entry's name may pass through one); only files are
        // temporary files, beside their game files or in a temporary folder (which a game
        // folder of the package's own may be: then its files are entries').
        if ((item.path().extension() != ".~pt" && item.path().parent_path().filename() != ".~pt") ||
            !item.is_regular_file())
            continue;
        const std::string name = path.substr(scratch.game.string().size());
        bool named = false;
        for (const auto& entry : entries.last) named = named || scratch_game::pathOf("", entry.first) == name;
        fuzzExpect(named, "no temporary file left behind");
    }
    if (failed > 0) return 0;
    for (const auto& [name, entry] : entries.last) {
        if (entry.isRemoval()) {
            // A folder of that name is no file of the old version: it stays.
            fuzzExpect(!fs::is_regular_file(fs::symlink_status(scratch_game::pathOf(scratch.game.string(), name))),
                       "a removed file is gone");
            continue;
        }
        if (entry.isFolder()) {
            fuzzExpect(fs::is_directory(fs::symlink_status(scratch_game::pathOf(scratch.game.string(), name))),
                       "a folder entry's folder is there");
            continue;
        }
        const std::string content = contentOf(scratch_game::pathOf(scratch.game.string(), name));
        fuzzExpect(content.size() == entry.newSize, "a run without failures wrote every file at its new size");
        // The stored CRC as the validator read it (a grouped entry's lies in its group).
        if (entry.isDelta())
            fuzzExpect(entry.hasNewCrc && Crc32(reinterpret_cast<const unsigned char*>(content.data()),
                                                static_cast<std::uint32_t>(content.size())) == entry.newCrc,
                       "a delta entry's file has its stored CRC-32");
        else if (entry.isNewFile() && entry.kind == package::kKindClassic) {
            std::string payload(entry.payloadSize, '\0');
            fuzzExpect(index.bytes(entry, bytes).read(entry.payloadStart, reinterpret_cast<unsigned char*>(&payload[0]),
                                                      payload.size()),
                       "a new file's payload is there");
            fuzzExpect(content == payload, "a new file holds its payload");
        }
        else if (entry.hasNewCrc)
            // The checked kind (a new file as records too) and the variants kind.
            fuzzExpect(Crc32(reinterpret_cast<const unsigned char*>(content.data()),
                             static_cast<std::uint32_t>(content.size())) == entry.newCrc,
                       "a file of an entry with a new CRC-32 has it");
    }
    return 0;
}
