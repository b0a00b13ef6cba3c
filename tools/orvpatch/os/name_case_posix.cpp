// Case-insensitive lookup by lstat first and a folder listing only when that misses.
#include "os/name_case.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "format/win1251.h"

// Respells a package name as the disk has it, one component at a time from the game folder down.
// resolve() tries each component as spelt and asks namesIn() for the folder's listing only on a
// miss. Listings stay in listings_ for the object's life, an unreadable folder's as an empty one,
// so files created after the first listing are not found through it.
const std::vector<std::string>& NameCase::namesIn(const std::string& dir) {
    const auto known = listings_.find(dir);
    if (known != listings_.end()) return known->second;
    std::vector<std::string>& names = listings_[dir];
    if (DIR* folder = ::opendir(dir.c_str())) {
        while (const dirent* item = ::readdir(folder)) {
            std::string name;
            if (win1251::fromUtf8(item->d_name, name)) names.push_back(name);
        }
        ::closedir(folder);
    }
    return names;
}

bool NameCase::resolve(char* name, std::size_t length) {
    bool changed = false;
    std::string dir = folder_;
    std::size_t start = 1;  // after the leading backslash
    // For "\a\b.c", length 6, components start at 1 and 3; start then becomes 7 and the loop ends.
    while (start <= length) {
        std::size_t end = start;
        while (end < length && name[end] != '\\') ++end;
        const std::size_t size = end - start;
        std::string path = dir + "/" + win1251::toUtf8(std::string(name + start, size));
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) {
            const std::string* match = nullptr;
            std::size_t matches = 0;
            for (const std::string& candidate : namesIn(dir))
                if (candidate.size() == size && win1251::equalIgnoringCase(candidate.data(), name + start, size)) {
                    match = &candidate;
                    ++matches;
                }
            // Components respelt before this one keep their new spelling, so a true result does
            // not mean that the whole path exists.
            if (matches != 1) return changed;  // missing, or ambiguous: the engine reports it as spelt
            std::memcpy(name + start, match->data(), size);
            changed = true;
            path = dir + "/" + win1251::toUtf8(*match);
        }
        dir = path;
        start = end + 1;
    }
    return changed;
}
