// Which kind of entry a changed or new file is stored as: the checked kind (records of the new
// file's bytes), the delta kind, or the delta kind read from another old file; chosen on the
// payload sizes alone, in this one place.
#pragma once

#include <cstdint>

namespace entry_form {

enum class Form { kChecked, kDelta, kSourceDelta };

struct Sizes {
    bool inOld = false;             // the file is in OLD_DIR (possibly empty)
    std::uint32_t oldSize = 0;
    std::uint32_t newSize = 0;
    std::uint64_t checked = 0;      // the checked kind's payload: its records and the CRC-32
    std::uint64_t delta = 0;        // the encoded delta; 0 when none was encoded
    std::uint64_t sourceFields = 0; // nonzero when the delta reads another file: its name, size, CRC
};

Form choose(const Sizes& sizes);

}  // namespace entry_form
