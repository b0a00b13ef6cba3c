// package::nameFault and package::nameRules: which entry and source names the run may use,
// which pairs of them would name one place on Windows (or a folder through a file), and which
// sources are still old.
#include "format/package_names.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <vector>

#include "format/win1251.h"

namespace package {

namespace {

bool isDeviceName(const char* component, std::size_t length) {
    // CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, also with an extension: Windows
    // opens the device. It looks only at what stands before the first dot, less the blanks
    // that end it ("CON .txt", "con. .txt", "NUL  ..dat").
    std::size_t stem = 0;
    while (stem < length && component[stem] != '.') ++stem;
    while (stem > 0 && component[stem - 1] == ' ') --stem;
    const auto is = [component](const char* name, std::size_t n) {
        return win1251::equalIgnoringCase(component, name, n);
    };
    switch (stem) {
    case 3:
        return is("con", 3) || is("prn", 3) || is("aux", 3) || is("nul", 3);
    case 4:
        // The superscript forms Windows also reserves (COM¹, LPT²) cannot be spelled in
        // Windows-1251: its bytes B9, B2, B3 are №, І, і.
        return (is("com", 3) || is("lpt", 3)) && component[3] >= '0' && component[3] <= '9';
    case 6:
        return is("conin$", 6);
    case 7:
        return is("conout$", 7);
    default:
        return false;
    }
}

// One name rule's fault after the name it concerns: "entry name is empty".
struct NameText {
    char text[72];
    constexpr operator const char*() const { return text; }
};

constexpr NameText named(const char* name, const char* rule) {
    NameText out{};
    std::size_t at = 0;
    for (const char* part : {name, " ", rule})
        for (; *part != '\0'; ++part) {
            if (at + 1 >= sizeof out.text) throw "name rule text too long";  // stops the compilation
            out.text[at++] = *part;
        }
    return out;
}

// The name rules' faults, in the texts of the name they concern.
struct NameTexts {
    NameText empty;
    NameText noBackslash;
    NameText control;
    NameText colon;
    NameText slash;
    NameText forbidden;
    NameText tempSuffix;
    NameText emptyComponent;
    NameText dots;
    NameText trailing;
    NameText device;
};

constexpr NameTexts textsFor(const char* name) {
    return NameTexts{
        named(name, "is empty"),
        named(name, "does not begin with a backslash"),
        named(name, "holds a control character"),
        named(name, "holds a colon or a drive letter"),
        named(name, "holds a forward slash"),
        named(name, "holds a character Windows forbids in names"),
        named(name, "ends in the installer's temporary suffix .~pt"),
        named(name, "has an empty folder or file name"),
        named(name, "has a \".\" or \"..\" component"),
        named(name, "has a component ending in a dot or a blank"),
        named(name, "is a Windows device name"),
    };
}

constexpr NameTexts kEntryTexts = textsFor("entry name");
constexpr NameTexts kSourceTexts = textsFor("source name");

// The order matters: the empty test comes first because the later ones read component[length - 1],
// and the dots test precedes the trailing one because "." and ".." also end in a dot.
const char* componentFault(const char* component, std::size_t length, const NameTexts& texts) {
    if (length == 0) return texts.emptyComponent;
    if ((length == 1 && component[0] == '.') || (length == 2 && component[0] == '.' && component[1] == '.'))
        return texts.dots;
    if (component[length - 1] == '.' || component[length - 1] == ' ') return texts.trailing;
    if (isDeviceName(component, length)) return texts.device;
    return nullptr;
}

// Returns the text of the first broken rule, going from whole-name checks to single components, so
// a name with several faults reports one.
const char* fault(const char* name, std::size_t length, const NameTexts& texts) {
    if (length == 0) return texts.empty;
    if (name[0] != '\\') return texts.noBackslash;
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, because where char is signed the Cyrillic bytes from 0x80 up would be negative
        // and count as control characters.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20) return texts.control;
        if (c == ':') return texts.colon;
        if (c == '/') return texts.slash;
        // strchr would also find the terminating NUL of its list, but a zero byte has already been
        // returned as a control character.
        if (std::strchr("<>\"|?*", c)) return texts.forbidden;
    }
    const std::size_t suffixLength = sizeof kTempSuffix - 1;
    // Windows folders ignore case: ".~PT" names the same file as ".~pt".
    if (length >= suffixLength && win1251::equalIgnoringCase(name + length - suffixLength, kTempSuffix, suffixLength))
        return texts.tempSuffix;
    std::size_t start = 1;
    // Runs to i == length so that the last component, which no backslash closes, is checked too. A
    // trailing backslash leaves an empty one there: in "\a\" the last pass has start 3 and i 3,
    // hence length 0. A lone "\" fails the same way.
    for (std::size_t i = 1; i <= length; ++i) {
        if (i == length || name[i] == '\\') {
            if (const char* fault = componentFault(name + start, i - start, texts)) return fault;
            start = i + 1;
        }
    }
    return nullptr;
}

// Names as Windows compares them: letters folded, and the folder separator below every
// other byte, so that a name sorts right before the names inside it as a folder.
unsigned char nameKey(char c) {
    // The backslash's own code, 0x5C, is above the blank's 0x20, so "\a b" would come between "\a"
    // and "\a\b" and hide the folder clash from a comparison of neighbours.
    return c == '\\' ? 1 : win1251::foldByte(static_cast<unsigned char>(c));
}

}  // namespace

int compareNames(const char* x, const char* y) {
    for (;; ++x, ++y) {
        // When one name ends first, it sorts first: "\a" against "\a\b" gives 0 - 1 = -1. Both
        // ending together gives 0.
        if (*x == '\0' || *y == '\0') return (*x != '\0') - (*y != '\0');
        if (nameKey(*x) != nameKey(*y)) return nameKey(*x) < nameKey(*y) ? -1 : 1;
    }
}

const char* nameFault(const char* name, std::size_t length) { return fault(name, length, kEntryTexts); }

const char* sourceNameFault(const char* name, std::size_t length) { return fault(name, length, kSourceTexts); }

bool sameName(const char* a, const char* b) { return compareNames(a, b) == 0; }

const char* nameRules(const Index& index, std::size_t& offset) {
    std::vector<std::uint32_t> order(index.entryCount());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&index](std::uint32_t a, std::uint32_t b) { return compareNames(index.name(a), index.name(b)) < 0; });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const char* x = index.name(order[i - 1]);
        const char* y = index.name(order[i]);
        std::size_t k = 0;
        while (x[k] != '\0' && y[k] != '\0' && nameKey(x[k]) == nameKey(y[k])) ++k;
        if (x[k] != '\0' || (y[k] != '\0' && y[k] != '\\')) continue;
        // Inside a folder entry's folder: what the entry makes is the folder they need.
        if (y[k] == '\\' && index.entry(order[i - 1]).isFolder()) continue;
        const Entry& later = index.entry(std::max(order[i - 1], order[i]));
        offset = static_cast<std::size_t>(later.placeOf(later.offset + kEntryHeaderSize));  // its length field
        return y[k] == '\0' ? "two entries name the same file (names equal without regard to case)"
                            : "an entry's name is a folder of another entry's file";
    }
    // The names are distinct now: each source matches one entry at most.
    for (std::uint32_t i = 0; i < index.entryCount(); ++i) {
        if (!index.entry(i).hasSource()) continue;
        const char* source = index.sourceName(i);
        const auto found = std::lower_bound(order.begin(), order.end(), source, [&index](std::uint32_t a, const char* name) {
            return compareNames(index.name(a), name) < 0;
        });
        if (found == order.end() || *found >= i || !sameName(index.name(*found), source)) continue;
        offset = static_cast<std::size_t>(index.entry(i).placeOf(index.entry(i).payloadStart));  // its source's name
        return "an entry reads a source that an earlier entry has already replaced or removed";
    }
    return nullptr;
}

}  // namespace package
