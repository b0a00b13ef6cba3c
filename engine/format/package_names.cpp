// package::nameFault and package::nameClash: which entry names the run may use, and which
// pairs of them would name one place on Windows.
#include "format/package_names.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "format/win1251.h"

namespace package {

namespace {

bool isDeviceName(const char* component, std::size_t length) {
    // CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, also with an extension: Windows
    // opens the device.
    std::size_t stem = 0;
    while (stem < length && component[stem] != '.') ++stem;
    const auto is = [component](const char* name, std::size_t n) {
        return win1251::equalIgnoringCase(component, name, n);
    };
    switch (stem) {
    case 3:
        return is("con", 3) || is("prn", 3) || is("aux", 3) || is("nul", 3);
    case 4:
        return (is("com", 3) || is("lpt", 3)) && component[3] >= '1' && component[3] <= '9';
    case 6:
        return is("conin$", 6);
    case 7:
        return is("conout$", 7);
    default:
        return false;
    }
}

const char* componentFault(const char* component, std::size_t length) {
    if (length == 0) return "entry name has an empty folder or file name";
    if ((length == 1 && component[0] == '.') || (length == 2 && component[0] == '.' && component[1] == '.'))
        return "entry name has a \".\" or \"..\" component";
    if (component[length - 1] == '.' || component[length - 1] == ' ')
        return "entry name has a component ending in a dot or a blank";
    if (isDeviceName(component, length)) return "entry name is a Windows device name";
    return nullptr;
}

// Names as Windows compares them: letters folded, and the folder separator below every
// other byte, so that a name sorts right before the names inside it as a folder.
unsigned char nameKey(char c) {
    return c == '\\' ? 1 : win1251::foldByte(static_cast<unsigned char>(c));
}

}  // namespace

const char* nameFault(const char* name, std::size_t length) {
    if (length == 0) return "entry name is empty";
    if (name[0] != '\\') return "entry name does not begin with a backslash";
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20) return "entry name holds a control character";
        if (c == ':') return "entry name holds a colon or a drive letter";
        if (c == '/') return "entry name holds a forward slash";
        if (std::strchr("<>\"|?*", c)) return "entry name holds a character Windows forbids in names";
    }
    const std::size_t suffixLength = sizeof kTempSuffix - 1;
    // Windows folders ignore case: ".~PT" names the same file as ".~pt".
    if (length >= suffixLength && win1251::equalIgnoringCase(name + length - suffixLength, kTempSuffix, suffixLength))
        return "entry name ends in the installer's temporary suffix .~pt";
    std::size_t start = 1;
    for (std::size_t i = 1; i <= length; ++i) {
        if (i == length || name[i] == '\\') {
            if (const char* fault = componentFault(name + start, i - start)) return fault;
            start = i + 1;
        }
    }
    return nullptr;
}

const char* nameClash(const Index& index, std::size_t& offset) {
    std::vector<std::uint32_t> order(index.entryCount());
    std::iota(order.begin(), order.end(), 0u);
    const auto less = [&index](std::uint32_t a, std::uint32_t b) {
        const char* x = index.name(a);
        const char* y = index.name(b);
        for (;; ++x, ++y) {
            if (*x == '\0' || *y == '\0') return *x == '\0' && *y != '\0';
            if (nameKey(*x) != nameKey(*y)) return nameKey(*x) < nameKey(*y);
        }
    };
    std::sort(order.begin(), order.end(), less);
    for (std::size_t i = 1; i < order.size(); ++i) {
        const char* x = index.name(order[i - 1]);
        const char* y = index.name(order[i]);
        std::size_t k = 0;
        while (x[k] != '\0' && y[k] != '\0' && nameKey(x[k]) == nameKey(y[k])) ++k;
        if (x[k] != '\0' || (y[k] != '\0' && y[k] != '\\')) continue;
        const std::uint64_t later = std::max(index.entry(order[i - 1]).offset, index.entry(order[i]).offset);
        offset = static_cast<std::size_t>(later + kEntryHeaderSize);  // its length field
        return y[k] == '\0' ? "two entries name the same file (names equal without regard to case)"
                            : "an entry's name is a folder of another entry's file";
    }
    return nullptr;
}

}  // namespace package
