// run_boxes: one table from each fault to its text, and the box of each event.
#include "run/run_boxes.h"

#include <cstdio>

#include "io/platform.h"
#include "run/messages.h"

namespace run_boxes {

namespace {

// A size as decimal digits, whatever its width.
struct Decimal {
    explicit Decimal(std::uint64_t value) {
        char* at = text + sizeof text - 1;
        *at = '\0';
        do {
            *--at = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        digits = at;
    }
    char text[24];
    const char* digits;
};

}  // namespace

const char* faultText(Fault fault) {
    switch (fault) {
    case Fault::none: return nullptr;
    case Fault::cannotOpen: return messages::kCannotOpen;
    case Fault::cannotRead: return messages::kCannotRead;
    case Fault::cannotWrite: return messages::kCannotWrite;
    case Fault::diskFull: return messages::kDiskFull;
    case Fault::noMemory: return messages::kNoMemory;
    case Fault::pathTooLong: return messages::kPathTooLong;
    case Fault::cannotOpenForWriting: return messages::kCannotOpenForWriting;
    case Fault::isLink: return messages::kIsLink;
    case Fault::tempInTheWay: return messages::kTempInTheWay;
    case Fault::cannotCreateInFolder: return messages::kCannotCreateInFolder;
    case Fault::noGameFolder: return messages::kNoGameFolder;
    case Fault::damagedEntry: return messages::kDamagedEntry;
    case Fault::resultCrcDiffers: return messages::kResultCrcDiffers;
    case Fault::cannotCreateFolder: return messages::kCannotCreateFolder;
    case Fault::fileWhereFolder: return messages::kFileWhereFolder;
    case Fault::cannotRemove: return messages::kCannotRemove;
    case Fault::cannotRemoveFolder: return messages::kCannotRemoveFolder;
    case Fault::sourceKept: return messages::kSourceKept;
    case Fault::sourceNotReplaced: return messages::kSourceNotReplaced;
    case Fault::unknownVersionKept: return messages::kUnknownVersionKept;
    case Fault::packageDamaged: return nullptr;
    }
    return nullptr;
}

bool boxOf(const RunEvent& event, const char* damaged, Box& box) {
    box.text[0] = '\0';
    box.caption = messages::kCaptionError;
    box.buttons = platform::kButtonsOk;
    switch (event.kind) {
    case RunEvent::Kind::question:
        box.buttons = platform::kButtonsYesNo;
        if (event.question == Question::sizeDiffers) {
            std::snprintf(box.text, sizeof box.text, messages::kSizeDiffers, event.path, Decimal(event.size).digits,
                          Decimal(event.expectedSize).digits);
        } else if (event.question == Question::replaceUnknown) {
            std::snprintf(box.text, sizeof box.text, messages::kReplaceUnknown, event.path, Decimal(event.size).digits,
                          static_cast<unsigned>(event.crc));
        } else {
            std::snprintf(box.text, sizeof box.text, messages::kCrcDiffers, event.path,
                          static_cast<unsigned>(event.crc), static_cast<unsigned>(event.expectedCrc));
        }
        return true;
    case RunEvent::Kind::failure:
        if (event.fault == Fault::packageDamaged) {
            std::snprintf(box.text, sizeof box.text, "%s", damaged);
        } else if (const char* format = faultText(event.fault)) {
            std::snprintf(box.text, sizeof box.text, format, event.path);
        }
        return true;
    case RunEvent::Kind::entryFailed:
        std::snprintf(box.text, sizeof box.text, "%s", messages::kStepFailed.bytes);
        box.caption = messages::kCaptionStepFailed;
        return true;
    default:
        return false;
    }
}

}  // namespace run_boxes
