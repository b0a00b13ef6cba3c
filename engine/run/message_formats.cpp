// The conversions of every box text the run formats, checked when the engine is compiled:
// a text changed to take other arguments than its callers pass is refused here. The path a
// text names always comes first.
#include "format/text_format.h"
#include "run/messages.h"

namespace {

using text_format::takes;
using Path = const char*;

// The run's failures, formatted with the path alone (RunState::fail).
static_assert(takes<Path>(messages::kCannotOpen));
static_assert(takes<Path>(messages::kCannotRead));
static_assert(takes<Path>(messages::kCannotWrite));
static_assert(takes<Path>(messages::kDiskFull));
static_assert(takes<Path>(messages::kNoMemory));
static_assert(takes<Path>(messages::kPathTooLong));
static_assert(takes<Path>(messages::kCannotOpenForWriting));
static_assert(takes<Path>(messages::kIsLink));
static_assert(takes<Path>(messages::kTempInTheWay));
static_assert(takes<Path>(messages::kCannotCreateInFolder));
static_assert(takes<Path>(messages::kNoGameFolder));
static_assert(takes<Path>(messages::kDamagedEntry));
static_assert(takes<Path>(messages::kResultCrcDiffers));
static_assert(takes<Path>(messages::kCannotCreateFolder));
static_assert(takes<Path>(messages::kFileWhereFolder));
static_assert(takes<Path>(messages::kCannotRemove));
static_assert(takes<Path>(messages::kCannotRemoveFolder));
static_assert(takes<Path>(messages::kSourceKept));
static_assert(takes<Path>(messages::kSourceNotReplaced));
// The questions: the path, then the two sizes as decimal texts, or the two CRC-32 values.
static_assert(takes<Path, const char*, const char*>(messages::kSizeDiffers));
static_assert(takes<Path, unsigned, unsigned>(messages::kCrcDiffers));
// The progress of the package's check, in percent; the texts shown as they are.
static_assert(takes<unsigned>(messages::kPackageData));
static_assert(takes<>(messages::kStepFailed));
static_assert(takes<>(messages::kPatchInstalled));

}  // namespace
