// RunState: the entry's path, the error box, the marks of files found new already and of
// sources kept for the files not written from them.
#include "run/run_state.h"

#include <cstdio>
#include <cstring>

#include "format/package_names.h"
#include "run/messages.h"

bool RunState::takeEntry(const package::Entry*& entry) {
    entry = choices.entryFor(index, count, &index.entry(count));
    removal = entry->isRemoval();
    return run_paths::join(gamePath, index.name(count), currentPath);
}

int RunState::box(const char* text, const char* caption, unsigned buttons) {
    if (beforeBox && !beforeBox(beforeBoxContext))
        return buttons == platform::kButtonsYesNo ? platform::kAnswerNo : platform::kAnswerOk;
    return platform::messageBox(hwnd, text, caption, buttons);
}

void RunState::report(const char* format, const char* path) {
    char text[512];
    std::snprintf(text, sizeof text, format, path ? path : currentPath);
    box(text, messages::kCaptionError, platform::kButtonsOk);
}

Outcome RunState::fail(const char* format, const char* path) {
    file.close();
    if (format) report(format, path);
    return Outcome::failed;
}

void RunState::keepSourceOf(std::uint32_t entry) {
    if (entry >= index.entryCount() || !index.entry(entry).hasSource()) return;
    const char* source = index.sourceName(entry);
    for (std::uint32_t later = entry + 1; later < index.entryCount(); ++later) {
        if (!package::sameName(index.name(later), source)) continue;
        if (!keptSources.set(later, index.entryCount())) keepEveryLater = true;
        return;  // names are distinct: one entry at most
    }
}

bool RunState::mayChange() {
    if (!changesAllowed && !changesRefused) {
        const Changes answer = beforeChanges ? beforeChanges(beforeChangesContext) : Changes::allowed;
        changesAllowed = answer == Changes::allowed;
        changesRefused = answer == Changes::refused;
    }
    return changesAllowed;
}

bool EntryMarks::set(std::uint32_t entry, std::uint32_t entries) {
    const std::size_t size = (std::size_t{entries} + 7) / 8;
    if (bits_.size() != size) {
        if (!bits_.resize(size)) return false;
        std::memset(bits_.data(), 0, size);
    }
    bits_.data()[entry / 8] = static_cast<unsigned char>(bits_.data()[entry / 8] | 1u << entry % 8);
    return true;
}

bool EntryMarks::has(std::uint32_t entry) const {
    if (entry / 8 >= bits_.size()) return false;
    return (bits_.data()[entry / 8] >> entry % 8 & 1u) != 0;
}

void EntryMarks::clear() {
    if (bits_.size() > 0) std::memset(bits_.data(), 0, bits_.size());
}
