// NewFolders: the entries other than removals, sorted once by name, and a folder looked up
// among them: a folder entry of its name, or a name inside it.
#include "run/new_folders.h"

#include <algorithm>
#include <cstring>

#include "format/package_names.h"
#include "run/run_paths.h"

std::uint32_t NewFolders::at(std::size_t i) const {
    std::uint32_t entry = 0;
    std::memcpy(&entry, order_.data() + i * sizeof entry, sizeof entry);
    return entry;
}

bool NewFolders::sorted(const package::Index& index) {
    if (made_) return !failed_;
    made_ = true;
    std::size_t count = 0;
    for (std::uint32_t i = 0; i < index.entryCount(); ++i) count += !index.entry(i).isRemoval();
    if (!order_.resize(count * sizeof(std::uint32_t))) {
        failed_ = true;
        return false;
    }
    std::uint32_t* entries = reinterpret_cast<std::uint32_t*>(order_.data());
    for (std::uint32_t i = 0; i < index.entryCount(); ++i)
        if (!index.entry(i).isRemoval()) entries[count_++] = i;
    std::sort(entries, entries + count_, [&index](std::uint32_t a, std::uint32_t b) {
        return package::compareNames(index.name(a), index.name(b)) < 0;
    });
    return true;
}

bool NewFolders::has(const package::Index& index, const char* name, std::size_t length) {
    if (!sorted(index)) return true;
    char folder[run_paths::kPathCapacity];
    if (length >= sizeof folder) return true;
    std::memcpy(folder, name, length);
    folder[length] = '\0';
    // The first name not before the folder's: the folder entry itself, else the first name
    // inside it (the separator sorts before every other byte), if either is there.
    std::size_t low = 0;
    std::size_t high = count_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (package::compareNames(index.name(at(middle)), folder) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == count_) return false;
    const char* found = index.name(at(low));
    if (std::strlen(found) < length) return false;
    char head[run_paths::kPathCapacity];
    std::memcpy(head, found, length);
    head[length] = '\0';
    if (!package::sameName(head, folder)) return false;
    return found[length] == '\\' || (found[length] == '\0' && index.entry(at(low)).isFolder());
}
