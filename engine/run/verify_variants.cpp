// VerifyPass for entries of several old versions: the variant a game file is written from,
// chosen by its size and CRC-32; a file that matches none is offered the whole new content
// where the package carries it, else asked about as a single version's file is; a missing
// file takes the variant of a version without it, or the whole new content.
#include <cstdio>

#include "run/messages.h"
#include "run/verify_pass.h"

namespace {

// A size as decimal digits (it may exceed 32 bits).
void decimal(std::uint64_t value, char (&text)[24]) {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
}

}  // namespace

bool VerifyPass::sizeQuestionFor(std::uint64_t size) const {
    if (readingSource || !entry->hasVariants()) return true;
    // A file of no known size is offered the whole content instead, where there is one.
    if (run.index.repair(run.count)) return false;
    return !variants::hasSize(run.index, run.count, size);
}

Outcome VerifyPass::variantFileMissing() {
    run.file.game.close();
    const int without = variants::find(run.index, run.count, 0, 0);
    if (without < 0 && !run.index.repair(run.count)) return run.fail(messages::kCannotOpen);
    const std::uint32_t choice = without >= 0 ? static_cast<std::uint32_t>(without) : VariantChoices::kFull;
    if (!run.choices.set(run.count, run.index.entryCount(), choice)) return run.fail(messages::kNoMemory);
    const Outcome writable = folderTakesNewFile();
    if (writable == Outcome::goOn) fileDone();
    return writable;
}

Outcome VerifyPass::chooseVariant(std::uint64_t size, std::uint32_t crc) {
    const std::uint32_t i = run.count;
    const int found = variants::find(run.index, i, size, crc);
    std::uint32_t choice = found >= 0 ? static_cast<std::uint32_t>(found) : variants::forWaived(run.index, i, size);
    Outcome outcome = Outcome::goOn;
    if (found < 0 && run.index.repair(i)) {
        char digits[24];
        decimal(size, digits);
        char text[512];
        std::snprintf(text, sizeof text, messages::kReplaceUnknown, run.currentPath, digits, static_cast<unsigned>(crc));
        const bool replace = run.box(text, messages::kCaptionError, platform::kButtonsYesNo) == platform::kAnswerYes;
        choice = replace ? VariantChoices::kFull : VariantChoices::kLeave;
        outcome = Outcome::pause;
    } else if (found < 0 && !run.noCrcCheck) {
        char text[512];
        std::snprintf(text, sizeof text, messages::kCrcDiffers, run.currentPath, static_cast<unsigned>(crc),
                      static_cast<unsigned>(run.index.variant(i, choice).pairCrc));
        if (run.box(text, messages::kCaptionError, platform::kButtonsYesNo) != platform::kAnswerYes)
            return run.fail(nullptr);
        run.noCrcCheck = true;
        outcome = Outcome::pause;
    }
    if (!run.choices.set(i, run.index.entryCount(), choice)) return run.fail(messages::kNoMemory);
    fileDone();
    return outcome;
}
