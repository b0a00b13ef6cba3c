// Runs over entries of several old versions: verification picks each file's variant by its
// size and CRC-32 (a file already new is done, a removal's file may be any of its old files),
// asks the size and CRC questions only for a file that matches none, naming what it found,
// and, where the entry carries the whole new content, offers it instead and restores a
// missing file; the patch pass writes each file from what was chosen.
#include <cstdio>

#include "engine_fixture.h"
#include "format/le_bytes.h"

namespace {

constexpr int kYes = platform::kAnswerYes;
constexpr int kNo = platform::kAnswerNo;

std::string replaceQuestion(const std::string& file, std::size_t yours, std::uint32_t crc) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s:\nФайл не совпадает ни с одной известной версией!\nВаш файл: %zu, CRC: %X\n"
                  "Заменить его новым файлом из патча?\nПри ответе НЕТ файл останется без изменений",
                  file.c_str(), yours, static_cast<unsigned>(crc));
    return text;
}

std::string keptNotice(const std::string& file) {
    return file + ":\nФайл не совпадает ни с одной известной версией!\nФайл оставлен без изменений.";
}

std::string cannotOpen(const std::string& file) { return file + ":\nНе могу открыть файл!"; }

std::string resultCrcDiffers(const std::string& file) {
    return file + ":\nCRC нового файла не совпадает с CRC из патча!\nФайл оставлен без изменений.";
}

const std::string kStepFailed =
    "Ошибка во врмея установки патча!\nФайлы игры могут быть повреждены!\nПроцесс продолжится после нажатия кнопки...";

// Three old versions of \game.bin (the second with the checked kind's records, the others
// deltas) and of \old.txt, which the update removes (two different files, the third version
// has none).
class VariantsRunTest : public EngineTest {
protected:
    // `withFull`: the whole content, repairing, or (`whole` only) for the variants alone, which
    // the first variant then takes.
    enum class Whole { none, repairs, forVariants };
    package::PackageWriter package(Whole whole) const {
        const bool withFull = whole != Whole::none;
        package::PackageWriter w = newPackage();
        std::vector<package::Variant> variants;
        const auto pairOf = [](const Bytes& b) { return std::make_pair(static_cast<std::uint32_t>(b.size()), crcOf(b)); };
        if (whole == Whole::forVariants)
            variants.push_back({pairOf(v3).first, pairOf(v3).second, package::kVariantFull, {}});
        else
            variants.push_back({pairOf(v3).first, pairOf(v3).second, package::kKindDelta, delta_test::encode(v3, fresh)});
        std::vector<unsigned char> records = package::PackageWriter::encodeRecords(naiveRecords(v2, fresh));
        le::append32(records, crcOf(fresh));
        variants.push_back({pairOf(v2).first, pairOf(v2).second, package::kKindChecked, records});
        variants.push_back({pairOf(v1).first, pairOf(v1).second, package::kKindDelta, delta_test::encode(v1, fresh)});
        const Bytes full = withFull ? delta_test::encode({}, fresh) : Bytes();
        w.addVariantsEntry("\\game.bin", static_cast<std::uint32_t>(fresh.size()), crcOf(fresh), full, variants,
                           whole == Whole::repairs);
        w.addRemovalVariantsEntry("\\old.txt", {pairOf(oldA), pairOf(oldB)});
        return w;
    }
    std::string full(const char* name) const { return root + "\\" + name; }

    const Bytes v1 = pattern(8000, 1);
    const Bytes v2 = rebuilt(v1);
    const Bytes v3 = rebuilt(v2);
    const Bytes fresh = rebuilt(v3);
    const Bytes oldA = bytesOf("removed in the update");
    const Bytes oldB = bytesOf("removed, as the second version had it");
};

TEST_F(VariantsRunTest, EachFileTakesItsVersionsVariantOrItsQuestions) {
    Bytes modded = v2;
    modded[10] ^= 1;
    Bytes longer = v1;
    longer.push_back(7);
    struct Case {
        const char* what;
        Whole whole;
        const Bytes* game;  // null: missing
        const Bytes* old;  // null: missing
        std::vector<int> answers;
        std::vector<std::string> boxes;  // texts, in order
        const Bytes* gameAfter;  // null: missing
        bool oldGone;
        std::uint32_t failed;
    };
    const std::string game = full("game.bin");
    const std::string old = full("old.txt");
    const std::vector<Case> cases = {
        {"the newest old version", Whole::none, &v3, nullptr, {}, {}, &fresh, true, 0},
        {"the second, written from records", Whole::none, &v2, &oldB, {}, {}, &fresh, true, 0},
        {"the oldest", Whole::none, &v1, &oldA, {}, {}, &fresh, true, 0},
        {"new already", Whole::none, &fresh, &oldA, {}, {}, &fresh, true, 0},
        {"missing, nothing to make it from", Whole::none, nullptr, &oldA, {}, {cannotOpen(game)}, nullptr, false, 0},
        {"missing, made from the whole content", Whole::repairs, nullptr, &oldA, {}, {}, &fresh, true, 0},
        {"of no known size: the first variant's size named, No stops", Whole::none, &longer, &oldA, {kNo},
         {sizeQuestion(game, longer.size(), v3.size())}, &longer, false, 0},
        {"of a known size, another CRC: that variant's CRC named, waived it is tried and kept", Whole::none, &modded, &oldA,
         {kYes}, {crcQuestion(game, crcOf(modded), crcOf(v2)), resultCrcDiffers(game), kStepFailed}, &modded, true, 1},
        {"matching none, replaced whole", Whole::repairs, &modded, &oldA, {kYes},
         {replaceQuestion(game, modded.size(), crcOf(modded))}, &fresh, true, 0},
        {"matching none, kept on No", Whole::repairs, &longer, &oldB, {kNo},
         {replaceQuestion(game, longer.size(), crcOf(longer)), keptNotice(game), kStepFailed}, &longer, true, 1},
        {"a removal's file of neither old version", Whole::none, &v1, &modded, {kNo},
         {sizeQuestion(old, modded.size(), oldA.size())}, &v1, false, 0},
        {"a version written from the whole content, which repairs nothing", Whole::forVariants, &v3, &oldA, {}, {},
         &fresh, true, 0},
        {"matching none where the whole content is for the variants: asked as ever", Whole::forVariants, &longer,
         &oldA, {kNo}, {sizeQuestion(game, longer.size(), v3.size())}, &longer, false, 0},
        {"missing where the whole content is for the variants: not restored", Whole::forVariants, nullptr, &oldA, {},
         {cannotOpen(game)}, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path("game.bin").c_str());
        std::remove(path("old.txt").c_str());
        if (c.game) writeFile("game.bin", *c.game);
        if (c.old) writeFile("old.txt", *c.old);
        host.boxes.clear();
        host.answers.assign(c.answers.begin(), c.answers.end());
        run(package(c.whole));
        std::vector<std::string> texts;
        for (const auto& box : host.boxes) texts.push_back(box.text);
        EXPECT_EQ(texts, c.boxes);
        EXPECT_TRUE(host.answers.empty());
        EXPECT_EQ(exists("game.bin"), c.gameAfter != nullptr);
        if (c.gameAfter && exists("game.bin")) {
            EXPECT_EQ(readFile("game.bin"), *c.gameAfter);
        }
        EXPECT_EQ(!exists("old.txt"), c.oldGone || !c.old);
        EXPECT_EQ(patch->getFailedCount(), c.failed);
    }
}

// A file kept on No, whose new content an interrupted run had begun: what that run left is no
// game file and goes with its temporary folder, as it goes for a file that is written.
TEST_F(VariantsRunTest, AFileKeptTakesTheLeftoverOfAnInterruptedRun) {
    Bytes longer = v1;
    longer.push_back(7);
    writeFile("game.bin", longer);
    writeFile("old.txt", oldA);
    writeFile(".~pt/game.bin", Bytes(fresh.begin(), fresh.begin() + 100));
    host.answers.assign({kNo});
    run(package(Whole::repairs));
    EXPECT_EQ(patch->getFailedCount(), 1u);
    EXPECT_EQ(readFile("game.bin"), longer);
    EXPECT_FALSE(exists(".~pt"));
}

// A missing file that the whole content restores, where an interrupted run left a file of
// the new size that is not the new file: it is restored all the same, without a question.
TEST_F(VariantsRunTest, AMissingFileIsRestoredOverALeftoverThatIsNotNew) {
    Bytes wrong = fresh;
    wrong[5] ^= 1;
    writeFile("old.txt", oldA);
    writeFile(".~pt/game.bin", wrong);
    run(package(Whole::repairs));
    for (const auto& box : host.boxes) ADD_FAILURE() << box.text;
    EXPECT_EQ(patch->getFailedCount(), 0u);
    ASSERT_TRUE(exists("game.bin"));
    EXPECT_EQ(readFile("game.bin"), fresh);
    EXPECT_FALSE(exists(".~pt"));
}

// A second run after the first: every file is new or gone, and nothing is asked.
TEST_F(VariantsRunTest, ASecondRunFindsEverythingDone) {
    writeFile("game.bin", v1);
    writeFile("old.txt", oldB);
    run(package(Whole::repairs));
    ASSERT_EQ(patch->getProcess(), 4);
    host.boxes.clear();
    run(package(Whole::repairs));
    EXPECT_EQ(patch->getProcess(), 4);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(readFile("game.bin"), fresh);
    EXPECT_FALSE(exists("old.txt"));
}

}  // namespace
