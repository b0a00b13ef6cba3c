// Stored entry names.
#include "builder/entry_name.h"

#include "format/win1251.h"
#include "format/package.h"

namespace entry_name {

// A path such as "data/a.txt" comes out as "\data\a.txt". `stored` is already filled when the
// later checks run, so after a refusal it can hold the refused name; callers must go by the result
// and clear it themselves.
std::string make(const std::string& relative, Charset charset, std::string& stored) {
    if (relative.find('\\') != std::string::npos)
        return "name holds a backslash, which Windows reads as a folder separator";
    std::string encoded;
    if (charset == Charset::Ascii) {
        for (const char c : relative)
            if (static_cast<unsigned char>(c) >= 0x80)
                return "name is not ASCII (--names cp1251 allows Windows-1251 names)";
        encoded = relative;
    } else if (!win1251::fromUtf8(relative, encoded)) {
        return "name is not valid UTF-8 or holds a character that Windows-1251 lacks";
    }
    stored = "\\" + encoded;
    for (char& c : stored)
        if (c == '/') c = '\\';
    // A null result means no fault, and a fault's text becomes the returned string.
    if (const char* fault = package::nameFault(stored.c_str(), stored.size())) return fault;
    if (stored.size() > kMaxLength)
        return "name takes " + std::to_string(stored.size()) + " bytes; at most " + std::to_string(kMaxLength) +
               " fit";
    // The shortest folder takes 2 characters, so a stored name of 253 bytes still fits the limit
    // of 255 and one of 254 is refused.
    if (kShortestFolderLength + stored.size() > package::kMaxPathLength)
        return "name takes " + std::to_string(stored.size()) + " bytes; even in the shortest game folder (" +
               std::to_string(kShortestFolderLength) + " characters, as C:) its full path would pass " +
               std::to_string(package::kMaxPathLength) + " characters, so no installation can take it";
    return std::string();
}

// With 100 characters for the folder, 155 bytes still fit and 156 give true; callers only warn on
// this.
bool tooLongForTypicalFolder(const std::string& stored) {
    return kTypicalFolderLength + stored.size() > package::kMaxPathLength;
}

}  // namespace entry_name
