// run_boxes: one table from each fault to its text (each text's conversions checked against
// the path at compile time), and the box of each event.
#include "run/run_boxes.h"

#include <cstdio>

#include "format/text_format.h"
#include "io/platform.h"
#include "run/messages.h"

namespace run_boxes {

namespace {

// A size as decimal digits, whatever its width.
struct Decimal {
    // The digits are written from the end of the buffer towards its start, the lowest first: 1207
    // stores 7, 0, 2, 1 in front of the terminator and so reads in the right order.
    explicit Decimal(std::uint64_t value) {
        char* at = text + sizeof text - 1;
        *at = '\0';
        // The body runs before the test, so that zero gives "0" and not an empty string.
        do {
            *--at = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        // This points into the object's own buffer, so it is valid only while this object lives; a
        // copy would still point into the original.
        digits = at;
    }
    // The largest 64-bit value has 20 digits, 21 bytes with the terminator.
    char text[24];
    const char* digits;
};

}  // namespace

namespace {

// The fault's text, formatted with `path`.
template <const auto& Text>
void named(const char* path, char* out, std::size_t capacity) {
    formatText<Text>(out, capacity, path);
}

}  // namespace

bool formatFault(Fault fault, const char* path, char* out, std::size_t capacity) {
    // Emptied first, so that the cases returning false leave an empty string and not old text. The
    // write comes before any use of `capacity`, so `out` must hold at least one byte.
    out[0] = '\0';
    // With no default here, a compiler can warn when a new fault has no case; such a fault would
    // reach the last return with an empty text.
    switch (fault) {
    case Fault::none: return false;
    case Fault::cannotOpen: named<messages::kCannotOpen>(path, out, capacity); return true;
    case Fault::cannotRead: named<messages::kCannotRead>(path, out, capacity); return true;
    case Fault::cannotWrite: named<messages::kCannotWrite>(path, out, capacity); return true;
    case Fault::diskFull: named<messages::kDiskFull>(path, out, capacity); return true;
    case Fault::noMemory: named<messages::kNoMemory>(path, out, capacity); return true;
    case Fault::pathTooLong: named<messages::kPathTooLong>(path, out, capacity); return true;
    case Fault::cannotOpenForWriting: named<messages::kCannotOpenForWriting>(path, out, capacity); return true;
    case Fault::isLink: named<messages::kIsLink>(path, out, capacity); return true;
    case Fault::tempInTheWay: named<messages::kTempInTheWay>(path, out, capacity); return true;
    case Fault::cannotCreateInFolder: named<messages::kCannotCreateInFolder>(path, out, capacity); return true;
    case Fault::noGameFolder: named<messages::kNoGameFolder>(path, out, capacity); return true;
    case Fault::damagedEntry: named<messages::kDamagedEntry>(path, out, capacity); return true;
    case Fault::resultCrcDiffers: named<messages::kResultCrcDiffers>(path, out, capacity); return true;
    case Fault::cannotCreateFolder: named<messages::kCannotCreateFolder>(path, out, capacity); return true;
    case Fault::fileWhereFolder: named<messages::kFileWhereFolder>(path, out, capacity); return true;
    case Fault::cannotRemove: named<messages::kCannotRemove>(path, out, capacity); return true;
    case Fault::cannotRemoveFolder: named<messages::kCannotRemoveFolder>(path, out, capacity); return true;
    case Fault::sourceKept: named<messages::kSourceKept>(path, out, capacity); return true;
    case Fault::sourceNotReplaced: named<messages::kSourceNotReplaced>(path, out, capacity); return true;
    case Fault::unknownVersionKept: named<messages::kUnknownVersionKept>(path, out, capacity); return true;
    case Fault::packageDamaged: return false;
    }
    return false;
}

// Caption and buttons start as those of a failure, and the kinds that differ overwrite them. The
// box is changed even when the result is false, so the caller must go by the result.
bool boxOf(const RunEvent& event, const char* damaged, Box& box) {
    box.text[0] = '\0';
    box.caption = messages::kCaptionError;
    box.buttons = platform::kButtonsOk;
    switch (event.kind) {
    case RunEvent::Kind::question:
        box.buttons = platform::kButtonsYesNo;
        if (event.question == Question::sizeDiffers) {
            const char* path = event.path;
            // The Decimal temporaries last until the end of this whole statement, so their digits
            // are still there while the text is formatted.
            formatText<messages::kSizeDiffers>(box.text, sizeof box.text, path, Decimal(event.size).digits,
                                               Decimal(event.expectedSize).digits);
        } else if (event.question == Question::replaceUnknown) {
            const char* path = event.path;
            formatText<messages::kReplaceUnknown>(box.text, sizeof box.text, path, Decimal(event.size).digits,
                                                  static_cast<unsigned>(event.crc));
        } else {
            const char* path = event.path;
            // Reached by every question not tested above, so a new kind of question needs its own
            // branch or it would show the CRC text.
            formatText<messages::kCrcDiffers>(box.text, sizeof box.text, path, static_cast<unsigned>(event.crc),
                                              static_cast<unsigned>(event.expectedCrc));
        }
        return true;
    case RunEvent::Kind::failure:
        // Tested here because formatFault has no text for this fault. The front end's text goes
        // through "%s", so a percent sign in it is printed as it stands, and a text too long for
        // the box is cut.
        if (event.fault == Fault::packageDamaged)
            std::snprintf(box.text, sizeof box.text, "%s", damaged);
        else
            formatFault(event.fault, event.path, box.text, sizeof box.text);
        return true;
    case RunEvent::Kind::entryFailed:
        // The event's path and fault are not used: the text is the same for every entry.
        std::snprintf(box.text, sizeof box.text, "%s", messages::kStepFailed.bytes);
        box.caption = messages::kCaptionStepFailed;
        return true;
    default:
        return false;
    }
}

}  // namespace run_boxes
