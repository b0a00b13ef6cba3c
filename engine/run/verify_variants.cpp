// VerifyPass for entries of several old versions: the variant a game file is written from,
// chosen by its size and CRC-32; a file that matches none is offered the whole new content
// where the package carries it, else asked about as a single version's file is; a missing
// file takes the variant of a version without it, or the whole new content.
#include "run/verify_pass.h"

bool VerifyPass::sizeQuestionFor(std::uint64_t size) const {
    if (phase == FilePhase::readingSource || !entry->hasVariants()) return true;
    // A file of no known size is offered the whole content instead, where there is one.
    if (run.index.repair(run.count)) return false;
    return !variants::hasSize(run.index, run.count, size);
}

Outcome VerifyPass::variantFileMissing() {
    run.file.game.close();
    const int without = variants::find(run.index, run.count, 0, 0);
    if (without < 0 && !run.index.repair(run.count)) return run.fail(Fault::cannotOpen);
    const std::uint32_t choice = without >= 0 ? static_cast<std::uint32_t>(without) : VariantChoices::kFull;
    if (!run.choices.set(run.count, run.index.entryCount(), choice)) return run.fail(Fault::noMemory);
    const Outcome writable = folderTakesNewFile();
    if (writable == Outcome::goOn) fileDone();
    return writable;
}

Outcome VerifyPass::chooseVariant(std::uint64_t size, std::uint32_t crc) {
    const std::uint32_t i = run.count;
    const int found = variants::find(run.index, i, size, crc);
    if (found >= 0) return variantChosen(static_cast<std::uint32_t>(found));
    const std::uint32_t choice = variants::forWaived(run.index, i, size);
    if (run.index.repair(i)) {
        // Yes takes the whole new content, No leaves the file as it is; the step ends either way.
        RunEvent& question = run.ask(Question::replaceUnknown);
        question.size = size;
        question.crc = crc;
        phase = FilePhase::variantAsked;
        return Outcome::endStep;
    }
    if (noCrcCheck) return variantChosen(choice);
    RunEvent& question = run.ask(Question::crcDiffers);
    question.crc = crc;
    question.expectedCrc = run.index.variant(i, choice).pairCrc;
    phase = FilePhase::variantAsked;
    waivedChoice = choice;
    return Outcome::endStep;
}

Outcome VerifyPass::variantChosen(std::uint32_t choice) {
    if (!run.choices.set(run.count, run.index.entryCount(), choice)) return run.fail(Fault::noMemory);
    fileDone();
    return Outcome::goOn;
}

Outcome VerifyPass::variantAnswer(Question question, bool yes) {
    if (question == Question::replaceUnknown) return variantChosen(yes ? VariantChoices::kFull : VariantChoices::kLeave);
    if (!yes) return run.fail(Fault::none);
    noCrcCheck = true;
    return variantChosen(waivedChoice);
}
