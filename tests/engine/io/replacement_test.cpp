// What the run finds at a game file's path and at its temporary file's path, and what the
// replacement keeps: links refused before anything is written, a leftover that is not a
// writable file named and left alone, the old file's owner and permissions kept, and sizes
// beyond 32 bits compared and shown as unsigned numbers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine_fixture.h"

namespace {

using ReplacementTest = EngineTest;

// The entry for the link comes second on purpose: if files were replaced as they are checked,
// "first" would already hold its new content when the link is met. State 0 with one box means the
// run stopped in verification.
TEST_F(ReplacementTest, SymbolicLinkIsRefusedInVerificationBeforeAnythingIsWritten) {
    for (const bool newFileEntry : {false, true}) {
        SCOPED_TRACE(newFileEntry ? "new-file entry" : "diff entry");
        writeFile("first", bytesOf("old first"));
        // The link's target holds exactly the old content the diff entry expects, so a check that
        // followed the link would find nothing wrong. Only looking at the link itself can refuse
        // it.
        writeFile("target", bytesOf("old"));
        // The second pass finds the link of the first one, and create_symlink throws when the name
        // is taken. remove deletes the link, not its target.
        std::filesystem::remove(path("link"));
        std::filesystem::create_symlink(path("target"), path("link"));
        package::PackageWriter writer = newPackage();
        addDiff(writer, "\\first", bytesOf("old first"), bytesOf("new first"));
        // A new-file entry carries no old content to compare with, so the refusal has to work
        // without a size or CRC check.
        if (newFileEntry)
            writer.addNewFileEntry("\\link", reinterpret_cast<const unsigned char*>("new"), 3);
        else
            addDiff(writer, "\\link", bytesOf("old"), bytesOf("new"));
        host.boxes.clear();
        run(writer);
        EXPECT_EQ(patch->getProcess(), 0);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, root + "\\link:\nЭто символическая ссылка: патч не заменяет ссылки!");
        // is_symlink looks at the link itself. A replacement by rename would leave a regular file
        // here, and a write through the link would change "target", hence both checks.
        EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
        EXPECT_EQ(readFile("target"), bytesOf("old"));
        EXPECT_EQ(readFile("first"), bytesOf("old first"));
    }
}

// Unlike a refusal in verification, this failure concerns one file: the run goes on to b.dat and
// ends in state 4 with one failed file. It shows two boxes, the first naming the obstacle and the
// second captioned "Error!".
TEST_F(ReplacementTest, LeftoverThatIsNotAFileIsNamedAndLeftAlone) {
    writeFile("a.dat", bytesOf("old"));
    writeFile("b.dat", bytesOf("old"));
    makeFolder(".~pt/a.dat");
    // A file inside makes the folder non-empty, so any removal of it would show as lost content.
    writeFile(".~pt/a.dat/inside", bytesOf("kept"));
    writeFile(".~pt/b.dat", bytesOf("stale"));  // a regular leftover goes
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\a.dat", bytesOf("old"), bytesOf("new"));
    addDiff(writer, "\\b.dat", bytesOf("old"), bytesOf("new"));
    run(writer);
    EXPECT_EQ(patch->getProcess(), 4);
    EXPECT_EQ(patch->getFailedCount(), 1u);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, root +
                                      "\\.~pt\\a.dat:\nНа месте временного файла папка или файл только для чтения!\n"
                                      "Файл игры оставлен без изменений.");
    EXPECT_EQ(host.boxes[1].caption, "Error!");
    EXPECT_EQ(readFile("a.dat"), bytesOf("old"));
    EXPECT_EQ(readFile(".~pt/a.dat/inside"), bytesOf("kept"));
    EXPECT_EQ(readFile("b.dat"), bytesOf("new"));
    EXPECT_FALSE(exists(".~pt/b.dat"));
}

TEST_F(ReplacementTest, LinkAtTheTemporaryPathIsNotFollowed) {
    writeFile("a.dat", bytesOf("old"));
    writeFile("elsewhere", bytesOf("untouched"));
    makeFolder(".~pt");
    // Opening this name for writing in the ordinary way would follow the link and overwrite
    // "elsewhere", a file the package does not mention.
    std::filesystem::create_symlink(path("elsewhere"), path(".~pt/a.dat"));
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\a.dat", bytesOf("old"), bytesOf("new"));
    run(writer);
    EXPECT_EQ(patch->getFailedCount(), 1u);
    EXPECT_EQ(readFile("elsewhere"), bytesOf("untouched"));
    EXPECT_EQ(readFile("a.dat"), bytesOf("old"));
    EXPECT_TRUE(std::filesystem::is_symlink(path(".~pt/a.dat")));
}

// What stands at the temporary folder's name in a file's folder: a folder a stopped run left
// is reused and goes once empty; a writable file (an older installer's probe) goes; a link
// stops verification before anything is written, named, and stays (a read-only file too:
// read_only_test, which needs a read-only mount where the tests run as root).
TEST_F(ReplacementTest, WhatStandsAtTheTemporaryFolderIsReusedRemovedOrRefused) {
    enum class Standing { emptyFolder, folderWithLeftover, writableFile, linkToFile, linkToFolder };
    const struct {
        const char* what;
        Standing standing;
        // true: the run stops in state 0 with one box and a.dat stays old. false: it reaches state
        // 4 without a box, a.dat is new and nothing is left at the folder's name.
        bool refused;
    } cases[] = {
        {"an empty folder", Standing::emptyFolder, false},
        {"a folder holding the file's leftover", Standing::folderWithLeftover, false},
        {"a writable file", Standing::writableFile, false},
        {"a link to a file", Standing::linkToFile, true},
        {"a link to a folder", Standing::linkToFolder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases must not inherit from each other: "elsewhere" is a file in one and a folder in the
        // next. remove_all deletes links without following them.
        std::filesystem::remove_all(root);
        std::filesystem::create_directory(root);
        writeFile("data/a.dat", bytesOf("old"));
        switch (c.standing) {
        case Standing::emptyFolder:
            makeFolder("data/.~pt");
            break;
        case Standing::folderWithLeftover:
            writeFile("data/.~pt/a.dat", bytesOf("half"));
            break;
        case Standing::writableFile:
            writeFile("data/.~pt", bytesOf("probe"));
            break;
        case Standing::linkToFile:
            writeFile("elsewhere", bytesOf("mine"));
            std::filesystem::create_symlink(path("elsewhere"), path("data/.~pt"));
            break;
        case Standing::linkToFolder:
            makeFolder("elsewhere");
            std::filesystem::create_directory_symlink(path("elsewhere"), path("data/.~pt"));
            break;
        }
        package::PackageWriter writer = newPackage();
        addDiff(writer, "\\data\\a.dat", bytesOf("old"), bytesOf("new"));
        host.boxes.clear();
        run(writer);
        if (!c.refused) {
            EXPECT_EQ(patch->getProcess(), 4);
            // The streamed text is evaluated only when the expectation fails, that is when there
            // is a box, so boxes[0] is not read from an empty list.
            EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
            EXPECT_EQ(readFile("data/a.dat"), bytesOf("new"));
            EXPECT_FALSE(exists("data/.~pt"));
            continue;
        }
        EXPECT_EQ(patch->getProcess(), 0);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, root +
                                          "\\data\\.~pt:\nНа месте временного файла папка или файл только для "
                                          "чтения!\nФайл игры оставлен без изменений.");
        EXPECT_EQ(readFile("data/a.dat"), bytesOf("old"));
        // symlink_status does not follow the link, so this asks whether the link itself is still
        // there.
        EXPECT_TRUE(std::filesystem::symlink_status(path("data/.~pt")).type() != std::filesystem::file_type::not_found);
        // "elsewhere" is a folder or a file depending on the case: the folder must have received
        // no temporary file, and the file must keep its content.
        EXPECT_TRUE(std::filesystem::is_directory(path("elsewhere")) ? std::filesystem::is_empty(path("elsewhere"))
                                                                     : readFile("elsewhere") == bytesOf("mine"));
    }
}

TEST_F(ReplacementTest, ReplacedFileKeepsItsOwnerAndPermissions) {
    writeFile("private.dat", bytesOf("old"));
    writeFile("shared.dat", bytesOf("old"));
    // Two modes, one tighter and one wider than the usual default: with a umask of 022 a file
    // created with 0666 gets 0644, which would fail both checks below.
    ASSERT_EQ(::chmod(path("private.dat").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(path("shared.dat").c_str(), 0664), 0);
    // Giving a file to another user takes root, so the owner is checked only then; the permissions
    // are checked in either case. The user and group numbers differ, so swapping them would be
    // noticed.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(path("private.dat").c_str(), 12345, 23456), 0);
    }
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\private.dat", bytesOf("old"), bytesOf("new!"));
    addDiff(writer, "\\shared.dat", bytesOf("old"), bytesOf("new!"));
    run(writer);
    ASSERT_EQ(patch->getProcess(), 4);
    EXPECT_EQ(patch->getFailedCount(), 0u);
    struct stat privateFile, sharedFile;
    ASSERT_EQ(::stat(path("private.dat").c_str(), &privateFile), 0);
    ASSERT_EQ(::stat(path("shared.dat").c_str(), &sharedFile), 0);
    EXPECT_EQ(readFile("private.dat"), bytesOf("new!"));
    // st_mode also holds the file type: a regular file with 0600 reads as 0100600, and the mask
    // leaves 0600.
    EXPECT_EQ(privateFile.st_mode & 07777, 0600u);
    EXPECT_EQ(sharedFile.st_mode & 07777, 0664u);
    if (asRoot) {
        EXPECT_EQ(privateFile.st_uid, 12345u);
        EXPECT_EQ(privateFile.st_gid, 23456u);
    }
}

TEST_F(ReplacementTest, FileOfFourGiBOrMoreIsASizeMismatchShownUnsigned) {
    // Sparse files: 2.5 GB shows as such, not as a negative number; 4 GiB + 1 does not wrap
    // to 1, which is the size the entry expects.
    struct Case {
        std::uint64_t size;
        const char* shown;
    };
    // Read as a signed 32-bit number, 2500000000 would show as -1794967296. 4294967297 cut to 32
    // bits is 1, equal to the expected size, so the size question would not come up at all.
    for (const Case& c : {Case{2500000000u, "2500000000"}, Case{(std::uint64_t{1} << 32) + 1, "4294967297"}}) {
        SCOPED_TRACE(c.shown);
        // O_TRUNC empties the file of the previous case. ftruncate then extends it without writing
        // any data, so the size costs hardly any disk space.
        const int made = ::open(path("huge").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(made, 0);
        if (::ftruncate(made, static_cast<off_t>(c.size)) != 0) {
            ::close(made);
            // GTEST_SKIP returns from the whole test, so a size that cannot be made here also ends
            // the cases after it; the descriptor is closed first for that reason.
            GTEST_SKIP() << "no sparse file of " << c.shown << " bytes here";
        }
        ::close(made);
        package::PackageWriter writer = newPackage();
        // The entry expects an old file of a single zero byte.
        writer.addDiffEntry("\\huge", 1, crcOf(Bytes(1, 0)), 1, {});
        host.boxes.clear();
        // No to the size question ends the run in state 0, so no second question follows and the
        // file keeps its full size.
        host.answers = {platform::kAnswerNo};
        run(writer);
        EXPECT_EQ(patch->getProcess(), 0);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, root +
                                          "\\huge:\nРазмер файла отличается от оригинального!\nВаш файл: " + c.shown +
                                          ", оригинальный: 1\nПрименить патч в любом случае?\nРекомендуется выбрать НЕТ");
        EXPECT_EQ(std::filesystem::file_size(path("huge")), c.size);
    }
}

}  // namespace
