// Writes the fuzz targets' seed packages, made with the package writer for the scratch game
// folder, and an old and a new game folder for `orvpatch build` to make more seeds from.
// Usage: fuzz_seed_packages OUT_DIR (see make_seeds.sh).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/package_validation.h"
#include "crc/crc32.h"
#include "classic/diff_records.h"
#include "format/package.h"
#include "format/package_writer.h"
#include "compact/delta_encoder.h"
#include "scratch_game.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

const scratch_game::File& original(const std::string& name) {
    static const std::vector<scratch_game::File> all = scratch_game::files();
    for (const auto& file : all)
        if (file.name == name) return file;
    std::fprintf(stderr, "no scratch file %s\n", name.c_str());
    std::exit(1);
}

std::uint32_t size32(const Bytes& bytes) { return static_cast<std::uint32_t>(bytes.size()); }

package::PackageWriter writer() { return package::PackageWriter("Seed patch", "SOFTWARE\\Quorvel\\Game", "Path"); }

// A diff entry turning the scratch file `name` into `changed`.
void addDiff(package::PackageWriter& w, const std::string& name, const Bytes& changed) {
    const Bytes& old = original(name).content;
    const auto runs = diff::computeRuns(old.data(), size32(old), changed.data(), size32(changed));
    w.addDiffEntryFromNewFile(name, size32(old), Crc32(old.data(), size32(old)), changed.data(), size32(changed),
                              runs);
}

Bytes edited(const std::string& name, std::size_t newSize, unsigned char mark) {
    Bytes bytes = original(name).content;
    bytes.resize(newSize, mark);
    for (std::size_t i = 0; i < bytes.size(); i += 97) bytes[i] = static_cast<unsigned char>(bytes[i] ^ mark);
    return bytes;
}

Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

// An entry made as `fresh` from the old file `source` that holds `from`.
void addMove(package::PackageWriter& w, const std::string& name, const std::string& source, const Bytes& from,
             const Bytes& fresh) {
    Bytes payload;
    std::string error;
    if (!delta::encodePayload(from.data(), from.size(), fresh.data(), fresh.size(), payload, error)) {
        std::fprintf(stderr, "cannot encode %s: %s\n", name.c_str(), error.c_str());
        std::exit(1);
    }
    w.addSourceDeltaEntry(name, 0, 0, size32(fresh), source, size32(from), Crc32(from.data(), size32(from)), payload);
}

void save(const fs::path& path, const Bytes& bytes) {
    const package::Verdict verdict = package::validate(bytes.data(), bytes.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("%-40s %6zu bytes, %s\n", path.filename().c_str(), bytes.size(), verdict.valid ? "valid" : verdict.rule);
}

// The image with the 32-bit value at `offset` replaced.
Bytes patched(Bytes bytes, std::size_t offset, std::uint32_t value) {
    le::put32(bytes.data() + offset, value);
    return bytes;
}

void writeFolder(const fs::path& root, const std::vector<scratch_game::File>& files) {
    for (const std::string& folder : scratch_game::folders()) fs::create_directories(scratch_game::pathOf(root.string(), folder));
    for (const auto& file : files) {
        std::ofstream out(scratch_game::pathOf(root.string(), file.name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.content.data()), static_cast<std::streamsize>(file.content.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out(argv[1]);
    fs::create_directories(out / "valid");
    fs::create_directories(out / "hostile");

    save(out / "valid" / "no-entries", writer().image());
    {
        auto w = writer();
        addDiff(w, "\\readme.txt", edited("\\readme.txt", original("\\readme.txt").content.size(), 0x20));
        save(out / "valid" / "same-size-diff", w.image());
    }
    {
        auto w = writer();
        addDiff(w, "\\data\\table.bin", edited("\\data\\table.bin", 2100, 0x5A));
        save(out / "valid" / "growing-diff", w.image());
    }
    {
        // Shrinking, with the zero-length record past newSize that some packages end with.
        auto w = writer();
        const Bytes& old = original("\\data\\sub dir\\level.map").content;
        Bytes changed(old.begin(), old.begin() + 300);
        changed[7] ^= 0xFF;
        w.addDiffEntry("\\data\\sub dir\\level.map", size32(old), Crc32(old.data(), size32(old)), 300,
                       {{7, {changed[7]}}, {303, {}}});
        save(out / "valid" / "shrinking-diff-zero-record", w.image());
    }
    {
        auto w = writer();
        const Bytes top = text("a new file at the top\n");
        const Bytes inner(800, 0xC3);
        const Bytes readme = text("replaced whole");
        w.addNewFileEntry("\\top.txt", top.data(), size32(top));
        w.addNewFileEntry("\\data\\new file.bin", inner.data(), size32(inner));
        w.addNewFileEntry("\\readme.txt", readme.data(), size32(readme));
        w.addNewFileEntry("\\empty.dat", nullptr, 0);
        save(out / "valid" / "new-files", w.image());
    }
    {
        // Every kind at once, in an order that puts entries at odd offsets.
        auto w = writer();
        addDiff(w, "\\data\\table.bin", edited("\\data\\table.bin", 1200, 0x11));
        const Bytes odd = text("odd");
        w.addNewFileEntry("\\data\\sub dir\\x.y", odd.data(), size32(odd));
        addDiff(w, "\\readme.txt", edited("\\readme.txt", 90, 0x33));
        const Bytes& level = original("\\data\\sub dir\\level.map").content;
        w.addRawEntry(500, size32(level), Crc32(level.data(), size32(level)), "\\data\\sub dir\\level.map", {});
        save(out / "valid" / "mixed", w.image());
    }
    {
        // Waived comparisons: a wrong CRC, then a wrong size that leaves part of the image to
        // neither the file nor a record.
        auto w = writer();
        const Bytes& readme = original("\\readme.txt").content;
        w.addDiffEntry("\\readme.txt", size32(readme), 0x12345678, size32(readme), {{0, {'q'}}});
        w.addDiffEntry("\\data\\table.bin", 4000, 0, 3000, {{2990, Bytes(10, 0xEE)}});
        save(out / "valid" / "waived-checks", w.image());
    }
    {
        auto w = writer();
        w.addDiffEntry("\\missing.bin", 10, 0, 10, {{0, {'m'}}});
        save(out / "valid" / "missing-file", w.image());
    }
    {
        auto w = writer();
        const Bytes some = text("x");
        w.addNewFileEntry("\\data\\folder", some.data(), 1);
        w.addNewFileEntry("\\no such folder\\file.txt", some.data(), 1);
        w.addNewFileEntry("\\readme.txt\\below a file", some.data(), 1);
        save(out / "valid" / "unwritable-targets", w.image());
    }
    {
        // An update's folders and removals: a new file in folders the game lacks, a file and
        // the folder it empties removed, an empty file removed, one removed already, and one
        // the player changed (its CRC question waived).
        auto w = writer();
        const Bytes fresh = text("in new folders");
        w.addNewFileEntry("\\new\\deep\\fresh.txt", fresh.data(), size32(fresh));
        const Bytes& level = original("\\data\\sub dir\\level.map").content;
        w.addRemovalEntry("\\data\\sub dir\\level.map", size32(level), Crc32(level.data(), size32(level)));
        w.addRemovalEntry("\\empty.dat", 0, 0);
        w.addRemovalEntry("\\gone already.dll", 5, 0x1234);
        const Bytes& readme = original("\\readme.txt").content;
        w.addRemovalEntry("\\readme.txt", size32(readme), 0x1234);
        save(out / "valid" / "folders-and-removals", w.image());
    }
    {
        // Folders of the new version: one emptied by the removal of its file, one new and deep,
        // one there already, one where a file stands.
        auto w = writer();
        w.addFolderEntry("\\data\\sub dir");
        w.addFolderEntry("\\new\\empty\\deeper");
        w.addFolderEntry("\\data");
        const Bytes& level = original("\\data\\sub dir\\level.map").content;
        w.addRemovalEntry("\\data\\sub dir\\level.map", size32(level), Crc32(level.data(), size32(level)));
        save(out / "valid" / "folder-entries", w.image());
        auto blocked = writer();
        blocked.addFolderEntry("\\readme.txt");
        save(out / "valid" / "folder-where-a-file-is", blocked.image());
    }
    {
        // Files made from other old files: a move into a new folder, a split whose two halves
        // read one file, and the removal of a source after them.
        auto w = writer();
        const Bytes& table = original("\\data\\table.bin").content;
        addMove(w, "\\moved\\table.bin", "\\data\\table.bin", table, table);
        const std::string levelName = "\\data\\sub dir\\level.map";
        const Bytes& level = original(levelName).content;
        addMove(w, "\\one.map", levelName, level, Bytes(level.begin(), level.begin() + 300));
        addMove(w, "\\two.map", levelName, level, Bytes(level.begin() + 300, level.end()));
        w.addRemovalEntry("\\data\\table.bin", size32(table), Crc32(table.data(), size32(table)));
        save(out / "valid" / "moves", w.image());
    }
    {
        // Several old versions: the table as the scratch game has it, as an older version had
        // it and missing (the whole content, repairing); the readme's records; a removal of
        // either of two files.
        auto w = writer();
        const Bytes& table = original("\\data\\table.bin").content;
        const Bytes fresh = edited("\\data\\table.bin", 2300, 0x66);
        const Bytes older = edited("\\data\\table.bin", 1500, 0x19);
        const auto encode = [](const Bytes& from, const Bytes& to) {
            Bytes payload;
            std::string error;
            if (!delta::encodePayload(from.data(), from.size(), to.data(), to.size(), payload, error)) {
                std::fprintf(stderr, "cannot encode a variant: %s\n", error.c_str());
                std::exit(1);
            }
            return payload;
        };
        w.addVariantsEntry("\\data\\table.bin", size32(fresh), Crc32(fresh.data(), size32(fresh)), encode({}, fresh),
                           {{size32(table), Crc32(table.data(), size32(table)), package::kKindDelta, encode(table, fresh)},
                            {size32(older), Crc32(older.data(), size32(older)), package::kVariantFull, {}},
                            {0, 0, package::kVariantFull, {}}});
        const Bytes& readme = original("\\readme.txt").content;
        const Bytes newReadme = edited("\\readme.txt", 70, 0x21);
        Bytes records = package::PackageWriter::encodeRecords({{0, newReadme}});
        le::append32(records, Crc32(newReadme.data(), size32(newReadme)));
        w.addVariantsEntry("\\readme.txt", size32(newReadme), Crc32(newReadme.data(), size32(newReadme)), {},
                           {{size32(readme), Crc32(readme.data(), size32(readme)), package::kKindChecked, records}});
        const Bytes& level = original("\\data\\sub dir\\level.map").content;
        w.addRemovalVariantsEntry("\\data\\sub dir\\level.map",
                                  {{size32(level), Crc32(level.data(), size32(level))}, {7, 0x1234}});
        save(out / "valid" / "several-versions", w.image());
    }
    {
        auto w = writer();
        const Bytes some = text("long");
        w.addNewFileEntry("\\" + std::string(300, 'n'), some.data(), size32(some));
        save(out / "valid" / "path-too-long", w.image());
    }
    {
        package::PackageWriter w(std::string(127, 'T'), std::string(127, 'K'), std::string(31, 'V'));
        addDiff(w, "\\readme.txt", edited("\\readme.txt", 60, 0x44));
        save(out / "valid" / "longest-header-strings", w.image());
    }

    // Broken rules, for the reader.
    {
        auto w = writer();
        const Bytes some = text("evil");
        w.addNewFileEntry("\\..\\evil.txt", some.data(), size32(some));
        save(out / "hostile" / "dot-dot-name", w.image());
    }
    {
        auto w = writer();
        const Bytes some = text("evil");
        w.addNewFileEntry("C:\\evil.txt", some.data(), size32(some));
        w.addNewFileEntry("\\data/evil.txt", some.data(), size32(some));
        save(out / "hostile" / "drive-and-slash", w.image());
    }
    {
        auto w = writer();
        addDiff(w, "\\readme.txt", edited("\\readme.txt", 60, 0x44));
        save(out / "hostile" / "count-too-large", patched(w.image(), package::kEntryCountOffset, 9));
    }
    {
        auto w = writer();
        w.addDiffEntry("\\readme.txt", 10, 0, 10, {{8, {'a', 'b', 'c'}}});
        save(out / "hostile" / "record-past-new-size", w.image());
    }
    {
        auto w = writer();
        const Bytes some = text("abc");
        w.addNewFileEntry("\\name.txt", some.data(), size32(some));
        Bytes image = w.image();
        image[image.size() - some.size() - 5] = 'x';  // the name's NUL
        save(out / "hostile" / "name-without-nul", image);
    }
    {
        auto w = writer();
        Bytes image = w.image();
        image.resize(image.size() - 1);
        save(out / "hostile" / "truncated-value-name", image);
    }

    // Folders for orvpatch build: the scratch game and a later version of it.
    std::vector<scratch_game::File> newer = scratch_game::files();
    for (auto& file : newer) file.content = edited(file.name, file.content.size() + file.content.size() / 3 + 5, 0x77);
    newer.push_back({"\\data\\sub dir\\added file.txt", text("added by the new version\n")});
    writeFolder(out / "old", scratch_game::files());
    writeFolder(out / "new", newer);
    return 0;
}
