// The folder kind in package::validate: a name and nothing else (sizes, CRC and payload 0);
// its name keeps the rules of every entry name, names no file another entry writes or
// removes, and passes through no file; files and removals may lie inside it.
#include "check/package_validation.h"
#include "engine_fixture.h"

namespace {

using package::PackageWriter;

constexpr std::size_t kFirstEntry = kTableFirstEntry;
// A pointer to the shared function, not a package: each writer() call makes a new one, whose fixed
// texts keep kFirstEntry right.
const auto writer = tableWriter;
const char* const kSame = "two entries name the same file (names equal without regard to case)";
const char* const kThroughFile = "an entry's name is a folder of another entry's file";

// A package of entries, each a folder ('/' at the end of its name, which is not stored), a
// removal ('-' in front) or a new file of one byte.
Bytes packageOf(const std::vector<std::string>& names) {
    PackageWriter w = writer();
    for (const std::string& name : names) {
        // The slash is tested first, so a name with both marks would count as a folder. Names must
        // not be empty, since back() needs a character. The mark is cut off before the name is
        // stored, which nameOf has to allow for.
        if (name.back() == '/')
            w.addFolderEntry(name.substr(0, name.size() - 1));
        else if (name[0] == '-')
            w.addRemovalEntry(name.substr(1), 1, 0);
        else
            w.addNewFileEntry(name, reinterpret_cast<const unsigned char*>("n"), 1);
    }
    return w.image();
}

// Where the name of entry `k` of packageOf(names) lies.
std::size_t nameOf(const std::vector<std::string>& names, std::size_t k) {
    // Adds up the sizes of the k entries in front, following the choices of packageOf. An entry
    // takes 16 bytes of header words, 4 of name length, the name with its NUL, 4 of payload size,
    // and one payload byte if it is a new file. For \a and \A/ with k = 1 that is 159 + 24 + 2 + 1
    // + 1 = 187.
    std::size_t at = kFirstEntry;
    for (std::size_t i = 0; i < k; ++i) {
        const std::string& name = names[i];
        const bool folder = name.back() == '/';
        const std::size_t stored = name.size() - (folder || name[0] == '-');
        at += 24 + stored + 1 + (folder || name[0] == '-' ? 0 : 1);
    }
    // Name faults are reported at the name's length word, 16 bytes into the entry, so the example
    // gives 203.
    return at + 16;
}

// `later` is the index of the entry expected to be at fault, the later one of the clashing pair;
// without a rule it is not used.
VerdictCase clash(const char* what, const std::vector<std::string>& names, const char* rule, std::size_t later) {
    return {what, packageOf(names), rule, rule ? nameOf(names, later) : 0};
}

TEST(FolderEntry, RulesOfTheKind) {
    // Overwrites the first three header words of the finished entry, so that values a folder must
    // not have can be put in while its kind and name stay.
    const auto folder = [](const std::string& name, std::uint32_t newSize, std::uint32_t origSize, std::uint32_t crc) {
        PackageWriter w = writer();
        w.addFolderEntry(name);
        Bytes image = w.image();
        le::put32(image.data() + kFirstEntry, newSize);
        le::put32(image.data() + kFirstEntry + 4, origSize);
        le::put32(image.data() + kFirstEntry + 8, crc);
        return image;
    };
    Bytes withPayload = folder("\\saves", 0, 0, 0);
    // The payload size follows 16 header bytes, 4 of name length and the 7 of \saves with its NUL.
    // The byte appended next makes the stated size true; without it the payload would run past the
    // end of the package, which is another fault.
    le::put32(withPayload.data() + kFirstEntry + 16 + 4 + 7, 1);
    withPayload.push_back('x');
    const std::vector<VerdictCase> cases = {
        {"a folder", folder("\\saves", 0, 0, 0), nullptr, 0},
        {"a deep folder", folder("\\data\\maps\\user", 0, 0, 0), nullptr, 0},
        {"a new size", folder("\\saves", 1, 0, 0), "folder entry whose sizes or CRC are not 0", kFirstEntry},
        {"an old size", folder("\\saves", 0, 7, 0), "folder entry whose sizes or CRC are not 0", kFirstEntry},
        {"a CRC", folder("\\saves", 0, 0, 0x12345678u), "folder entry whose sizes or CRC are not 0", kFirstEntry},
        {"a payload", withPayload, "folder entry with a payload", kFirstEntry + 16 + 4 + 7},
        {"a device name", folder("\\CON .x", 0, 0, 0), "entry name is a Windows device name", kFirstEntry + 16},
        {"outside the game folder", folder("\\..\\x", 0, 0, 0), "entry name has a \".\" or \"..\" component",
         kFirstEntry + 16},
        {"the temporary suffix", folder("\\a.~PT", 0, 0, 0), "entry name ends in the installer's temporary suffix .~pt",
         kFirstEntry + 16},
        {"ending in a blank", folder("\\saves ", 0, 0, 0), "entry name has a component ending in a dot or a blank",
         kFirstEntry + 16},
        clash("beside files", {"\\a", "\\b/", "\\c\\d"}, nullptr, 0),
        clash("a removal inside it", {"\\saves/", "-\\saves\\default.sav"}, nullptr, 0),
        clash("a file inside it", {"\\a\\b\\c", "\\a/"}, nullptr, 0),
        clash("folders inside folders", {"\\a/", "\\A\\b/", "\\a\\B\\c/"}, nullptr, 0),
        clash("a file's name", {"\\a", "\\A/"}, kSame, 1),
        clash("a removed file's name", {"\\a/", "-\\a"}, kSame, 1),
        clash("the same folder twice", {"\\saves/", "\\SAVES/"}, kSame, 1),
        clash("through a file", {"\\a", "\\a\\b/"}, kThroughFile, 1),
        clash("through a removed file", {"\\a\\b\\c/", "-\\A\\b"}, kThroughFile, 1),
        clash("a file through a file inside a folder", {"\\a/", "\\a\\b", "\\a\\b\\c"}, kThroughFile, 2),
    };
    expectVerdicts(cases);
}

TEST(FolderEntry, TheIndexTellsAFolderFromANewFile) {
    PackageWriter w = writer();
    w.addFolderEntry("\\saves");
    const Bytes image = w.image();
    package::Index index;
    ASSERT_TRUE(package::validate(image.data(), image.size(), &index).valid);
    const package::Entry& e = index.entry(0);
    EXPECT_TRUE(e.isFolder());
    // An empty new file can have sizes and a CRC of 0 as well, so the kind word has to tell the
    // two apart.
    EXPECT_FALSE(e.isNewFile());
    EXPECT_FALSE(e.isRemoval());
    EXPECT_FALSE(e.isDelta());
    EXPECT_STREQ(index.name(0), "\\saves");
}

}  // namespace
