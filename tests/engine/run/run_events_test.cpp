// The run's core driven through every kind of event it returns: each question (answered Yes
// or No, the offer of the whole content to a file of no known version too), failures in verification and in the patch pass, the request for leave to change the
// folder (given or refused), the package's own check, and the end of a run; the events and
// the answers come in the order the installer's boxes did, with the paths and figures their
// texts need.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "check/package_validation.h"
#include "engine_fixture.h"
#include "run/run_boxes.h"
#include "run/run_core.h"

namespace {

// Five bytes against thirteen: the sizes differ, so the number in an expected "3/5" is the length
// of kOld and cannot be mistaken for that of kNew.
const Bytes kOld = bytesOf("old a");
const Bytes kNew = bytesOf("new a, longer");

// Upper case without padding, so 0xAB gives "AB". The expected lists and describe() both go
// through here, so dropped leading zeros cannot make them disagree.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

// Names just the faults that the event lists below expect. Another fault turns into "other fault",
// which matches no expected line and so fails the comparison.
const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::cannotOpen: return "cannot open";
    case Fault::noGameFolder: return "no game folder";
    case Fault::packageDamaged: return "package damaged";
    case Fault::isLink: return "link";
    case Fault::unknownVersionKept: return "unknown version kept";
    default: return "other fault";
    }
}

// Runs RunCore directly, without the boxes of PatchClass: describe() turns an event into one line
// of text, drive() collects the lines and feeds the answers, and a test compares the whole list.
// An extra, missing or misplaced event therefore fails it.
class RunEventsTest : public EngineTest {
protected:
    struct Case {
        const char* what;
        Tree game;                  // the game folder before the run
        bool newAlready;            // the entry stores the new CRC (a delta entry)
        std::vector<bool> answers;  // for the questions and the leave, in order
        const char* goneBeforePatching;  // a file removed once verification passed
        bool damagedPackage;        // the package's own sum is wrong
        std::vector<std::string> events;
        Bytes a;  // what \a holds afterwards (not looked at when empty)
    };

    // `path` without the game folder.
    std::string relative(const char* path) const {
        // Only a leading game folder is cut: root + "\a" becomes "\a". A path from elsewhere stays
        // whole and an empty one stays empty, which is why the expected "package damaged " ends in
        // a space.
        const std::string text = path;
        return text.rfind(root, 0) == 0 ? text.substr(root.size()) : text;
    }

    // Figures are written as found/expected, so a 3-byte file where 5 bytes were expected reads
    // "size? \a 3/5".
    std::string describe(const RunEvent& event) const {
        switch (event.kind) {
        case RunEvent::Kind::question:
            if (event.question == Question::sizeDiffers)
                return "size? " + relative(event.path) + " " + std::to_string(event.size) + "/" +
                       std::to_string(event.expectedSize);
            // No expected figures here: the file matched none of the known versions, so there is
            // no single one to compare it with.
            if (event.question == Question::replaceUnknown)
                return "replace? " + relative(event.path) + " " + std::to_string(event.size) + " " + hex(event.crc);
            return "crc? " + relative(event.path) + " " + hex(event.crc) + "/" + hex(event.expectedCrc);
        case RunEvent::Kind::failure:
            return std::string(faultName(event.fault)) + " " + relative(event.path);
        case RunEvent::Kind::entryFailed:
            // The path of a failed entry is taken from event.line, not from event.path as for the
            // other kinds.
            return "entry failed " + relative(event.line);
        case RunEvent::Kind::permission:
            return "may change?";
        case RunEvent::Kind::finished:
            return "finished";
        case RunEvent::Kind::stopped:
            return "stopped";
        case RunEvent::Kind::progress:
            break;
        }
        return "progress";
    }

    // Every event but progress, each question and the leave answered from `answers`.
    std::vector<std::string> drive(RunCore& core, const char* folder, std::vector<bool> answers,
                                   const char* goneBeforePatching) {
        // `answers` is a copy that is used up from the front, one for each question or request for
        // leave, so its order must be the order in which the run asks.
        std::vector<std::string> seen;
        const bool started = core.start(folder);
        // The bound turns a run that never ends into a failed comparison, since its list then
        // lacks "finished" or "stopped", instead of a test that hangs.
        for (int calls = 0; calls < 10000; ++calls) {
            const RunEvent event = core.next();
            if (event.kind == RunEvent::Kind::progress) {
                // The file goes at the first progress event of the patch pass, when verification
                // has already accepted it. Removed earlier, it would stop the run in verification
                // instead. Clearing the pointer makes this happen once.
                if (goneBeforePatching && core.phase() == RunPhase::patching) {
                    std::filesystem::remove(path(goneBeforePatching));
                    goneBeforePatching = nullptr;
                }
                continue;
            }
            seen.push_back(describe(event));
            if (event.kind == RunEvent::Kind::finished || event.kind == RunEvent::Kind::stopped) break;
            // Failures and failed entries are only recorded. They take no answer, and the next
            // call of next() carries the run on.
            if (event.kind != RunEvent::Kind::question && event.kind != RunEvent::Kind::permission) continue;
            // Taking front() of an empty vector is undefined, so an unexpected question is
            // reported by its text and ends the drive.
            if (answers.empty()) {
                ADD_FAILURE() << "no answer left for " << seen.back();
                break;
            }
            const bool yes = answers.front();
            answers.erase(answers.begin());
            if (event.kind == RunEvent::Kind::question) core.answer(yes);
            else core.permit(yes);
        }
        // start() must return false exactly when the first event is the missing game folder. Even
        // then next() is called, because the failure and the stop are still delivered as events.
        EXPECT_EQ(started, seen.empty() || seen.front().rfind("no game folder", 0) != 0);
        // An answer left over means that a question the case counted on never came.
        EXPECT_TRUE(answers.empty()) << answers.size() << " answers left";
        return seen;
    }
};

TEST_F(RunEventsTest, EveryQuestionFailureAndLeaveComesAsAnEventInOrder) {
    const std::string small = "size? \\a 3/5";
    // The size question answered Yes does not settle the content: the same 3-byte file then has
    // its CRC compared with that of kOld.
    const std::string crcOfOld = hex(crcOf(bytesOf("old"))) + "/" + hex(crcOf(kOld));
    // "OLD A" has the five bytes of kOld, so the size question is skipped and the CRC question
    // comes first.
    const std::string crcOfOther = hex(crcOf(bytesOf("OLD A"))) + "/" + hex(crcOf(kOld));
    const Case cases[] = {
        {"the size question, then the CRC question, both Yes; then leave given",
         {{"a", bytesOf("old")}}, false, {true, true, true}, nullptr, false,
         {small, "crc? \\a " + crcOfOld, "may change?", "finished"}, {}},
        {"the size question answered No stops the run", {{"a", bytesOf("old")}}, false, {false}, nullptr, false,
         {small, "stopped"}, bytesOf("old")},
        {"the CRC question answered No stops the run", {{"a", bytesOf("OLD A")}}, false, {false}, nullptr, false,
         {"crc? \\a " + crcOfOther, "stopped"}, bytesOf("OLD A")},
        {"a file verification cannot open stops the run", {}, false, {}, nullptr, false,
         {"cannot open \\a", "stopped"}, {}},
        {"leave refused: the run stops with nothing changed", {{"a", kOld}}, false, {false}, nullptr, false,
         {"may change?", "stopped"}, kOld},
        {"a file gone in the patch pass: its failure, then the entry's", {{"a", kOld}, {"b", kOld}}, false, {true},
         "b", false, {"may change?", "cannot open \\b", "entry failed \\b", "finished"}, kNew},
        {"a damaged package stops the run before any file is looked at", {{"a", kOld}}, false, {}, nullptr, true,
         {"package damaged ", "stopped"}, kOld},
        {"a file new already: nothing to ask, no leave wanted", {{"a", kNew}}, true, {}, nullptr, false,
         {"finished"}, kNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh folder, or a file "a" or "b" of the case before would change
        // what verification finds.
        std::filesystem::remove_all(root);
        std::filesystem::create_directory(root);
        writeTree(c.game);
        package::PackageWriter writer = newPackage();
        // The delta entry is what lets verification recognise kNew as already in place. With the
        // plain diff entry used otherwise, the same file would just differ from the old version.
        if (c.newAlready) addDelta(writer, "\\a", kOld, kNew);
        else addDiff(writer, "\\a", kOld, kNew);
        if (c.game.count("b")) addDiff(writer, "\\b", kOld, kNew);
        // MemoryBytes is given a pointer and a length and the core a reference, so the image and
        // the reader live in the fixture and must stay as they are until the core is done.
        // validate() has to fill `index` before the core is built on it.
        image = writer.image();
        bytes = std::make_unique<package::MemoryBytes>(image.data(), image.size());
        ASSERT_TRUE(package::validate(*bytes, &index).valid);
        RunCore core(index, *bytes);
        core.setStepLimits(limits);
        core.askChanges();
        // One more than the real sum is wrong whatever the sum is, as unsigned arithmetic wraps at
        // the top.
        if (c.damagedPackage) core.checkPackageFirst(true, crcOf(image) + 1);
        EXPECT_EQ(drive(core, root.c_str(), c.answers, c.goneBeforePatching), c.events);
        EXPECT_EQ(core.packageDamaged(), c.damagedPackage);
        if (!c.a.empty()) {
            EXPECT_EQ(readFile("a"), c.a);
        }
        // Holds for every ending, refused leave included, where the run stops after the patch pass
        // has begun.
        EXPECT_FALSE(exists(".~pt"));
    }
}

TEST_F(RunEventsTest, AFileMatchingNoOldVersionIsOfferedTheWholeContentAndTheRunGoesOnEitherWay) {
    // Sixteen bytes, so it already differs in size from both kOld (5) and kNew (13).
    const Bytes other = bytesOf("the player's own");
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replaced" : "kept");
        std::filesystem::remove_all(root);
        std::filesystem::create_directory(root);
        writeFile("a", other);
        package::PackageWriter writer = newPackage();
        // The entry carries the new file twice: encoded against nothing, which can rebuild it over
        // any content, and as a delta that fits kOld alone. The first is what the question offers.
        writer.addVariantsEntry("\\a", static_cast<std::uint32_t>(kNew.size()), crcOf(kNew), delta_test::encode({}, kNew),
                                {{static_cast<std::uint32_t>(kOld.size()), crcOf(kOld), package::kKindDelta,
                                  delta_test::encode(kOld, kNew)}});
        image = writer.image();
        bytes = std::make_unique<package::MemoryBytes>(image.data(), image.size());
        ASSERT_TRUE(package::validate(*bytes, &index).valid);
        RunCore core(index, *bytes);
        core.setStepLimits(limits);
        core.askChanges();
        const std::string question = "replace? \\a " + std::to_string(other.size()) + " " + hex(crcOf(other));
        // Yes leads on to the request for leave, hence two answers. No leaves nothing to change in
        // this one-entry package, so leave is never asked, and the run still ends as finished
        // rather than stopped.
        const std::vector<std::string> events =
            replace ? std::vector<std::string>{question, "may change?", "finished"}
                    : std::vector<std::string>{question, "unknown version kept \\a", "entry failed \\a", "finished"};
        EXPECT_EQ(drive(core, root.c_str(), replace ? std::vector<bool>{true, true} : std::vector<bool>{false}, nullptr),
                  events);
        EXPECT_EQ(readFile("a"), replace ? kNew : other);
        // A file kept by the user's choice counts as a failed entry.
        EXPECT_EQ(core.failedCount(), replace ? 0u : 1u);
    }
}

TEST_F(RunEventsTest, TheWindowsLayerHoldsEachBoxAndEveryChangeUntilItsCallerLetsThem) {
    // As the installer's window drives it while the package's check runs beside the run: a
    // box waits for a call of its own, naming its file meanwhile; the patch pass writes its
    // temporary files but changes nothing until leave comes.
    writeFile("a", bytesOf("OLD A"));  // the old size, another CRC: a question
    writeFile("b", kOld);
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\a", kOld, kNew);
    addDiff(writer, "\\b", kOld, kNew);
    host.answers = {platform::kAnswerYes};
    PatchClass& run = start(writer);
    // Both settings are made before check() starts the run, so that they cover its first box and
    // its first change.
    run.holdBoxes();
    run.askBeforeChanges();
    ASSERT_TRUE(run.check(root.c_str()));
    // boxDue() turns true before the box is shown: the loop stops there with host.boxes still
    // empty, and it takes one more check() to show it.
    for (int calls = 0; calls < 100 && !run.boxDue(); ++calls) run.check("");
    ASSERT_TRUE(run.boxDue());
    EXPECT_TRUE(host.boxes.empty());
    // 2 is verification, 3 the patch pass and 4 a finished run.
    EXPECT_EQ(run.getProcess(), 2);
    EXPECT_EQ(std::string(run.getCurrentPath()), root + "\\a");
    run.check("");  // the box, answered Yes
    EXPECT_FALSE(run.boxDue());
    ASSERT_EQ(host.boxes.size(), 1u);
    // Compares the beginning only; the figures that follow in the text are not checked here.
    EXPECT_EQ(host.boxes[0].text.rfind(root + "\\a:\nНе совпадает CRC!", 0), 0u);
    int waited = 0;
    for (int calls = 0; calls < 1000 && !run.waitsForChanges(); ++calls) run.check("");
    // Five more calls must each find the run still waiting. If it went on by itself, or never came
    // to wait within the 1000 calls above, `waited` would stay below 5.
    for (; waited < 5 && run.waitsForChanges(); ++waited) run.check("");
    EXPECT_EQ(waited, 5) << "the run goes on without leave";
    EXPECT_EQ(run.getProcess(), 3);
    EXPECT_EQ(readFile("a"), bytesOf("OLD A"));
    EXPECT_EQ(readFile("b"), kOld);
    run.allowChanges();
    runToEnd();
    EXPECT_EQ(run.getProcess(), 4);
    EXPECT_EQ(readFile("b"), kNew);
    // Still the one CRC box: asking for leave goes through waitsForChanges() and allowChanges()
    // and shows no box.
    EXPECT_EQ(host.boxes.size(), 1u);
}

TEST_F(RunEventsTest, AFolderThatIsNotThereIsAFailureEventAndNoRun) {
    package::PackageWriter writer = newPackage();
    addDiff(writer, "\\a", kOld, kNew);
    image = writer.image();
    bytes = std::make_unique<package::MemoryBytes>(image.data(), image.size());
    ASSERT_TRUE(package::validate(*bytes, &index).valid);
    RunCore core(index, *bytes);
    // Joined with a backslash, as the run's own paths are, so relative() leaves "\missing" for the
    // expected line.
    const std::string missing = root + "\\missing";
    EXPECT_EQ(drive(core, missing.c_str(), {}, nullptr),
              (std::vector<std::string>{"no game folder \\missing", "stopped"}));
    EXPECT_EQ(core.phase(), RunPhase::idle);
}

TEST_F(RunEventsTest, EachEventThatShowsABoxHasTheInstallersText) {
    // The texts come from one table; the figures from the event.
    RunEvent size;
    size.kind = RunEvent::Kind::question;
    size.question = Question::sizeDiffers;
    // Cut to 32 bits it would read 705032704.
    size.size = 5000000000ull;  // beyond 32 bits: decimal digits, not a truncated number
    size.expectedSize = 3;
    std::snprintf(size.path, sizeof size.path, "C:\\Game\\a");
    run_boxes::Box box;
    // The second argument is the text for a damaged package. It is empty here because this box
    // takes its words from the table.
    ASSERT_TRUE(run_boxes::boxOf(size, "", box));
    EXPECT_EQ(std::string(box.text),
              "C:\\Game\\a:\nРазмер файла отличается от оригинального!\nВаш файл: 5000000000, оригинальный: 3\n"
              "Применить патч в любом случае?\nРекомендуется выбрать НЕТ");
    EXPECT_EQ(box.buttons, platform::kButtonsYesNo);

    RunEvent damaged;
    damaged.kind = RunEvent::Kind::failure;
    damaged.fault = Fault::packageDamaged;
    // The same `box` is filled again, so this also shows that the text of the size question does
    // not linger.
    ASSERT_TRUE(run_boxes::boxOf(damaged, "damaged installer", box));
    EXPECT_EQ(std::string(box.text), "damaged installer");
    EXPECT_EQ(std::string(box.caption), "Ошибка!");

    RunEvent entry;
    entry.kind = RunEvent::Kind::entryFailed;
    ASSERT_TRUE(run_boxes::boxOf(entry, "", box));
    EXPECT_EQ(std::string(box.caption), "Error!");

    RunEvent progress;
    EXPECT_FALSE(run_boxes::boxOf(progress, "", box));
    // Every fault but none and the front end's own has a text naming its path first.
    for (int f = static_cast<int>(Fault::cannotOpen); f < static_cast<int>(Fault::packageDamaged); ++f) {
        // The loop counts through the enumerators, so a fault added between cannotOpen and
        // packageDamaged is tested without a change here. packageDamaged itself is left out, since
        // its text comes from the caller.
        char text[512];
        ASSERT_TRUE(run_boxes::formatFault(static_cast<Fault>(f), "C:\\Game\\a", text, sizeof text)) << f;
        EXPECT_EQ(std::string(text).rfind("C:\\Game\\a", 0), 0u) << text;
    }
    char none[8];
    EXPECT_FALSE(run_boxes::formatFault(Fault::none, "x", none, sizeof none));
}

}  // namespace
