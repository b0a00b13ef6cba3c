// Packages made to harm: names that climb out of the game folder or name another drive,
// forward slashes, counts and sizes that reach past the package, records past the new
// file, strings without their NUL. `apply` must refuse each with exit code 1 before it
// touches anything: the game folder and its neighbours stay exactly as they were.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "check/package_validation.h"
#include "fault_fixture.h"
#include "compact/delta_encoder.h"
#include "crc/crc32.h"
#include "format/package.h"
#include "format/package_writer.h"

namespace {

using Bytes = std::vector<unsigned char>;

package::PackageWriter writer() { return package::PackageWriter("Hostile", "SOFTWARE\\Quorvel\\Game", "Path"); }

Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A package with one new-file entry under `name`, written to a victim's path if obeyed.
Bytes newFileNamed(const std::string& name) {
    auto w = writer();
    const Bytes content = bytesOf("written by a hostile package");
    w.addNewFileEntry(name, content.data(), static_cast<std::uint32_t>(content.size()));
    return w.image();
}

// A sound package of two entries, for the cases that break its numbers.
Bytes soundPackage() {
    auto w = writer();
    w.addDiffEntry("\\file.txt", 8, 0, 8, {{0, bytesOf("NEW")}});
    const Bytes content = bytesOf("created");
    w.addNewFileEntry("\\created.txt", content.data(), static_cast<std::uint32_t>(content.size()));
    return w.image();
}

// Files the patch pass would write first (one in a new folder), then a delta entry that
// verification passes but whose last stream does not decode, copying from its own file.txt
// or making copy.txt from it: refused although the streams are checked while the passes run.
Bytes damagedStreamAfterSoundEntries(bool fromAnotherFile) {
    auto w = writer();
    const Bytes created = bytesOf("created");
    w.addNewFileEntry("\\created.txt", created.data(), static_cast<std::uint32_t>(created.size()));
    w.addNewFileEntry("\\new folder\\made.txt", created.data(), static_cast<std::uint32_t>(created.size()));
    const Bytes oldText = bytesOf("old text");
    const Bytes newText = bytesOf("new text, with a tail that the old one lacks entirely");
    Bytes payload;
    std::string error;
    if (!delta::encodePayload(oldText.data(), oldText.size(), newText.data(), newText.size(), payload, error))
        return {};
    payload.back() ^= 0x5A;
    const std::uint32_t oldCrc = Crc32(oldText.data(), 8);
    const auto newSize = static_cast<std::uint32_t>(newText.size());
    if (fromAnotherFile)
        w.addSourceDeltaEntry("\\copy.txt", 0, 0, newSize, "\\file.txt", 8, oldCrc, payload);
    else
        w.addDeltaEntry("\\file.txt", 8, oldCrc, newSize, payload);
    return w.image();
}

Bytes withU32(Bytes image, std::size_t offset, std::uint32_t value) {
    le::put32(image.data() + offset, value);
    return image;
}

struct Case {
    const char* what;
    std::function<Bytes()> make;
};

class HostilePackageTest : public FaultTest {};

TEST_F(HostilePackageTest, RefusedBeforeAnythingIsTouched) {
    // Where the sound package's fields lie.
    const Bytes sound = soundPackage();
    package::Index layout;
    ASSERT_TRUE(package::validate(sound.data(), sound.size(), &layout).valid);
    ASSERT_EQ(layout.entryCount(), 2u);
    const package::Entry first = layout.entry(0);
    const package::Entry second = layout.entry(1);
    const std::size_t firstName = static_cast<std::size_t>(first.offset) + 16;
    const std::size_t firstPayloadSize = firstName + 4 + first.nameLength;
    const std::size_t secondPayloadSize = static_cast<std::size_t>(second.offset) + 20 + second.nameLength;
    const std::size_t keyEnd = 132 + 4 + le::u32(sound.data() + 132) - 1;
    const Case cases[] = {
        {"name climbing out with ..", [] { return newFileNamed("\\..\\victim.txt"); }},
        {"name climbing out from a subfolder", [] { return newFileNamed("\\sub\\..\\..\\victim.txt"); }},
        {"name that is only ..", [] { return newFileNamed("\\.."); }},
        {"drive letter", [] { return newFileNamed("C:\\victim.txt"); }},
        {"drive letter after the backslash", [] { return newFileNamed("\\C:\\victim.txt"); }},
        {"forward slash", [] { return newFileNamed("\\sub/victim.txt"); }},
        {"absolute POSIX path", [] { return newFileNamed("/tmp/victim.txt"); }},
        {"forward slash climbing out", [] { return newFileNamed("\\../victim.txt"); }},
        {"entry count one too large", [&] { return withU32(sound, 128, 3); }},
        {"entry count far larger than the package", [&] { return withU32(sound, 128, 0xFFFFFFFF); }},
        {"entry count too small", [&] { return withU32(sound, 128, 1); }},
        {"payload size past the end of the package",
         [&] { return withU32(sound, firstPayloadSize, 0x7FFFFFFF); }},
        {"name length past the end of the package", [&] { return withU32(sound, firstName, 0x100000); }},
        {"record past newSize",
         [] {
             auto w = writer();
             w.addDiffEntry("\\file.txt", 8, 0, 8, {{6, bytesOf("NEW")}});
             return w.image();
         }},
        {"record length past its payload",
         [&] { return withU32(sound, firstPayloadSize + 4, 200); }},
        {"growing file with an uncovered tail",
         [] {
             auto w = writer();
             w.addDiffEntry("\\file.txt", 8, 0, 12, {{0, bytesOf("NEW")}});
             return w.image();
         }},
        {"new-file payload size differing from newSize", [&] { return withU32(sound, secondPayloadSize, 1000); }},
        {"entry name without its NUL",
         [&] {
             Bytes image = sound;
             image[firstName + 4 + first.nameLength - 1] = 'x';
             return image;
         }},
        {"registry key without its NUL",
         [&] {
             Bytes image = sound;
             image[keyEnd] = 'x';
             return image;
         }},
        {"title without its NUL",
         [&] {
             Bytes image = sound;
             std::fill(image.begin(), image.begin() + 128, 'T');
             return image;
         }},
        {"registry key longer than its buffer",
         [] { return package::PackageWriter("Hostile", std::string(200, 'K'), "Path").image(); }},
        {"cut short", [&] {
             Bytes image = sound;
             image.resize(image.size() - 3);
             return image;
         }},
        {"empty file", [] { return Bytes(); }},
        {"delta stream that does not decode, after entries patched first",
         [] { return damagedStreamAfterSoundEntries(false); }},
        {"delta stream from another file that does not decode, after entries patched first",
         [] { return damagedStreamAfterSoundEntries(true); }},
    };

    writeTree("game", {{"file.txt", "old text"}, {"sub/", ""}, {"sub/inside.txt", "inside"}});
    writeFile("victim.txt", "the neighbour's file");
    int refused = 0;
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++total;
        const Bytes image = c.make();
        const std::string file = std::string("hostile-") + std::to_string(total) + ".pkg";
        writeFile(file, std::string(image.begin(), image.end()));
        const Tree before = readTree("");
        const ApplyResult result = apply(file, "game");
        EXPECT_EQ(result.exitCode, 1) << result.all();
        EXPECT_NE(result.err.find("invalid package"), std::string::npos) << result.all();
        // The validator's own rule and offset, whether found before the passes or beside them.
        const package::Verdict verdict = package::validate(image.data(), image.size());
        if (verdict.rule) {
            const std::string expected = std::string(verdict.rule) + " (at offset " + std::to_string(verdict.offset) + ")";
            EXPECT_NE(result.err.find(expected), std::string::npos) << result.all();
        }
        EXPECT_EQ(result.out, "") << "the run got as far as a message box";
        EXPECT_EQ(readTree(""), before);
        refused += result.exitCode == 1 && readTree("") == before;
    }
    std::printf("hostile packages: %d of %d refused with the folder untouched\n", refused, total);
}

TEST_F(HostilePackageTest, PackageWhoseOffsetsWouldWrapPastFourGiB) {
    // Entry 0 has a payload that ends 8 bytes past 4 GiB; a 32-bit read offset would wrap to
    // offset 8, into the title area, where an entry that the validator never sees climbs out
    // of the game folder. The file is sparse: only its first and last bytes are stored.
    Bytes hidden;
    const Bytes content = bytesOf("escaped");
    for (std::uint32_t field : {static_cast<std::uint32_t>(content.size()), 0u, 0u, 0u})
        le::append32(hidden, field);
    package::PackageWriter::putString(hidden, "\\..\\victim.txt");
    le::append32(hidden, static_cast<std::uint32_t>(content.size()));
    hidden.insert(hidden.end(), content.begin(), content.end());
    const std::string title = "T" + std::string(7, '\0') + std::string(hidden.begin(), hidden.end());
    Bytes head = withU32(package::PackageWriter(title, "K", "V").image(), 128, 2);

    const std::string bigName = "\\missing folder\\big";
    const std::uint64_t payloadStart = head.size() + 16 + 4 + bigName.size() + 1 + 4;
    const std::uint64_t wrapsTo = 8;
    const auto payloadSize = static_cast<std::uint32_t>((std::uint64_t{1} << 32) + wrapsTo - payloadStart);
    for (std::uint32_t field : {payloadSize, 0u, 0u, 0u}) le::append32(head, field);
    package::PackageWriter::putString(head, bigName);
    le::append32(head, payloadSize);
    Bytes last;
    for (std::uint32_t field : {0u, 0u, 0u, 0u}) le::append32(last, field);
    package::PackageWriter::putString(last, "\\ok.txt");
    le::append32(last, 0);
    {
        std::ofstream out(path("wrap.pkg"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        out.seekp(static_cast<std::streamoff>(payloadStart + payloadSize));
        out.write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size()));
        ASSERT_TRUE(out.good()) << "cannot write a sparse file of 4 GiB here";
    }
    writeTree("game", {{"file.txt", "old text"}});
    const Tree game = readTree("game");

    const ApplyResult result = apply("wrap.pkg", "game");
    EXPECT_EQ(result.exitCode, 1) << result.all();
    EXPECT_NE(result.err.find("invalid package"), std::string::npos) << result.all();
    EXPECT_FALSE(std::filesystem::exists(path("victim.txt"))) << "a file was written outside the game folder";
    EXPECT_EQ(readTree("game"), game);
    std::printf("package past 4 GiB with wrapping offsets: exit code %d, written outside: %s\n", result.exitCode,
                std::filesystem::exists(path("victim.txt")) ? "yes" : "no");
}

}  // namespace
