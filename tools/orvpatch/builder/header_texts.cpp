// Checks of the package header's texts.
#include "builder/header_texts.h"

#include "format/win1251.h"
#include "format/package.h"

namespace header_texts {

namespace {

// Registry names are stored as plain printable ASCII.
std::string asciiFault(const std::string& text) {
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        // 0x7F is the delete character, so the test refuses it together with the bytes above
        // ASCII.
        if (b < 0x20 || b >= 0x7F) return "must be printable ASCII";
    }
    return std::string();
}

std::string lengthFault(const std::string& text, std::size_t capacity) {
    // `capacity` counts the terminating NUL: a buffer of 64 takes 63 characters.
    if (text.size() + 1 <= capacity) return std::string();
    return "is " + std::to_string(text.size()) + " characters long; at most " + std::to_string(capacity - 1) +
           " fit";
}

}  // namespace

// The later checks look at the encoded bytes, not the UTF-8, because those are what the package
// holds. `stored` is overwritten even when the title is then refused.
std::string encodeTitle(const std::string& utf8, std::string& stored) {
    if (!win1251::fromUtf8(utf8, stored)) return "is not valid UTF-8 or holds a character that Windows-1251 lacks";
    for (const char c : stored)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "holds a control character (a line break, tab or the like); the window draws the title as "
                   "one line and shows such characters as boxes";
    if (stored.size() + 1 > package::kTitleAreaSize)
        return "takes " + std::to_string(stored.size()) + " bytes in Windows-1251; at most " +
               std::to_string(package::kTitleAreaSize - 1) + " fit";
    return std::string();
}

// Windows-1251 has one byte per character, so the byte count is the character count: 40 gives no
// warning, 41 does.
std::string titleWidthWarning(const std::string& stored) {
    if (stored.size() <= kTitleCharactersShown) return std::string();
    return "is " + std::to_string(stored.size()) + " characters long; the window's one-line headline shows about " +
           std::to_string(kTitleCharactersShown) + " of them, the rest is cut off";
}

// Only the part before the first backslash is compared, in upper case. "hklm\Software\X" becomes
// "Software\X" with a note; a key that starts with no known root passes unchanged, and its note is
// not touched.
std::string stripRegistryRoot(std::string& key, std::string& note) {
    const std::size_t slash = key.find('\\');
    std::string root = key.substr(0, slash);
    for (char& c : root)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (root == "HKEY_LOCAL_MACHINE" || root == "HKLM") {
        // The note quotes the root as the user typed it, so it has to be built before `key` is
        // cut.
        note = key.substr(0, slash == std::string::npos ? key.size() : slash + 1) +
               " removed: the installer always reads the key under HKEY_LOCAL_MACHINE";
        // A key that is the root alone becomes empty, which checkRegistryKey accepts.
        key = slash == std::string::npos ? std::string() : key.substr(slash + 1);
        return std::string();
    }
    static const char* const kOtherRoots[] = {"HKEY_CURRENT_USER", "HKCU", "HKEY_CLASSES_ROOT", "HKCR",
                                             "HKEY_USERS", "HKU", "HKEY_CURRENT_CONFIG", "HKCC"};
    for (const char* other : kOtherRoots)
        if (root == other)
            return "names the root " + key.substr(0, slash) +
                   ", but the installer reads only under HKEY_LOCAL_MACHINE; give the key below that root";
    return std::string();
}

// The first fault found is the one reported. Run it after stripRegistryRoot: a root followed by
// two backslashes leaves a key that begins with one, and that is refused here.
std::string checkRegistryKey(const std::string& key) {
    std::string fault = asciiFault(key);
    if (fault.empty()) fault = lengthFault(key, package::kRegKeyCapacity);
    if (fault.empty() && !key.empty() && key[0] == '\\') fault = "must not begin with a backslash";
    return fault;
}

std::string checkRegistryValue(const std::string& value) {
    std::string fault = asciiFault(value);
    if (fault.empty()) fault = lengthFault(value, package::kRegValueCapacity);
    return fault;
}

}  // namespace header_texts
