// RunState: the entry's path, the error box and the marks of files found new already.
#include "run/run_state.h"

#include <cstdio>
#include <cstring>

#include "run/messages.h"

bool RunState::takeEntry(const package::Entry*& entry) {
    entry = &index.entry(count);
    removal = entry->isRemoval();
    return run_paths::join(gamePath, index.name(count), currentPath);
}

int RunState::box(const char* text, const char* caption, unsigned buttons) {
    if (beforeBox) beforeBox(beforeBoxContext);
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

bool RunState::mayChange() {
    if (!changesAllowed && !changesRefused) {
        changesAllowed = !beforeChanges || beforeChanges(beforeChangesContext);
        changesRefused = !changesAllowed;
    }
    return changesAllowed;
}

bool RunState::markAlreadyNew(std::uint32_t entry) {
    const std::size_t size = (std::size_t{index.entryCount()} + 7) / 8;
    if (alreadyNew_.size() != size) {
        if (!alreadyNew_.resize(size)) return false;
        std::memset(alreadyNew_.data(), 0, size);
    }
    alreadyNew_.data()[entry / 8] = static_cast<unsigned char>(alreadyNew_.data()[entry / 8] | 1u << entry % 8);
    return true;
}

bool RunState::isAlreadyNew(std::uint32_t entry) const {
    if (entry / 8 >= alreadyNew_.size()) return false;
    return (alreadyNew_.data()[entry / 8] >> entry % 8 & 1u) != 0;
}

void RunState::forgetAlreadyNew() {
    if (alreadyNew_.size() > 0) std::memset(alreadyNew_.data(), 0, alreadyNew_.size());
}
