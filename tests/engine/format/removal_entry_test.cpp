// The removal kind in package::validate: a name, a size and a CRC-32, no new size and no
// payload; its name counts against every other entry's like any entry's.
#include "engine_fixture.h"

namespace {

using package::PackageWriter;

constexpr std::size_t kFirstEntry = kTableFirstEntry;
const auto writer = tableWriter;

TEST(RemovalEntry, RulesOfTheKind) {
    const auto removal = [](std::uint32_t origSize, const std::string& name) {
        PackageWriter w = writer();
        w.addRemovalEntry(name, origSize, 0x12345678u);
        return w.image();
    };
    Bytes withNewSize = removal(5, "\\f");
    le::put32(withNewSize.data() + kFirstEntry, 1);
    Bytes withPayload = removal(5, "\\f");
    le::put32(withPayload.data() + kFirstEntry + 16 + 4 + 3, 1);
    withPayload.push_back('x');
    const auto twoEntries = [](const std::string& written, const std::string& removed) {
        PackageWriter w = writer();
        w.addNewFileEntry(written, reinterpret_cast<const unsigned char*>("n"), 1);
        w.addRemovalEntry(removed, 1, 0);
        return w.image();
    };
    // The second entry's name, after the first entry's 24 bytes, its name "\\a\\new" and its byte.
    const std::size_t secondName = kFirstEntry + 24 + 7 + 1 + 16;
    const std::vector<VerdictCase> cases = {
        {"a file of 5 bytes", removal(5, "\\data\\old.dll"), nullptr, 0},
        // origSize 0 is an empty file here: the kind, not the size, says what the entry is.
        {"an empty file", removal(0, "\\empty.log"), nullptr, 0},
        {"a removal and a new file beside it", twoEntries("\\a\\new", "\\a\\old"), nullptr, 0},
        {"a new size", withNewSize, "removal entry whose new size is not 0", kFirstEntry},
        {"a payload", withPayload, "removal entry with a payload", kFirstEntry + 16 + 4 + 3},
        {"the name of a file the package writes", twoEntries("\\a\\new", "\\A\\NEW"),
         "two entries name the same file (names equal without regard to case)", secondName},
        {"a folder of a file the package writes", twoEntries("\\a\\new", "\\a"),
         "an entry's name is a folder of another entry's file", secondName},
        {"a bad name", removal(1, "\\..\\outside.dll"), "entry name has a \".\" or \"..\" component", kFirstEntry + 16},
    };
    expectVerdicts(cases);
}

}  // namespace
