// RunState: the entry's path, the events of failures and questions, the leave to change the
// folder, the marks of files found new already.
#include "run/run_state.h"

#include <cstdio>
#include <cstring>


bool RunState::takeEntry(const package::Entry*& entry) {
    entry = choices.entryFor(index, count, &index.entry(count));
    removal = entry->isRemoval();
    packagePercent = -1;
    return run_paths::join(gamePath, index.name(count), currentPath);
}

namespace {

void copy(const char* text, char* out, std::size_t capacity) {
    std::size_t length = std::strlen(text);
    if (length >= capacity) length = capacity - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// The event, with where the run stands for the line shown with it; a `file` given is the
// one the line names instead (a finished file's, not a removal's, read whole).
RunEvent& queued(RunState& run, RunEvent::Kind kind, const char* file = nullptr) {
    RunEvent& event = run.events.push();
    event.kind = kind;
    event.phase = run.phase;
    event.count = run.count;
    copy(file ? file : run.currentPath, event.line, sizeof event.line);
    event.removal = !file && run.removal;
    event.percent = file ? -1 : run.file.percent();
    event.packagePercent = file ? -1 : run.packagePercent;
    return event;
}

}  // namespace

void RunState::report(Fault fault, const char* path, const char* finished) {
    RunEvent& event = queued(*this, RunEvent::Kind::failure, finished);
    event.fault = fault;
    copy(path ? path : currentPath, event.path, sizeof event.path);
}

Outcome RunState::fail(Fault fault, const char* path) {
    file.close();
    if (fault != Fault::none) report(fault, path);
    return Outcome::failed;
}

RunEvent& RunState::ask(Question question) {
    RunEvent& event = queued(*this, RunEvent::Kind::question);
    event.question = question;
    questionOpen = true;
    openQuestion = question;
    copy(currentPath, event.path, sizeof event.path);
    return event;
}

void RunState::entryFailed(const char* finished) { queued(*this, RunEvent::Kind::entryFailed, finished); }

bool RunState::mayChange() {
    if (!asksChanges) changesAllowed = true;
    if (!changesAllowed && !changesRefused) changesWanted = true;
    return changesAllowed;
}

bool EntryMarks::set(std::uint32_t entry, std::uint32_t entries) {
    // Rounded up to whole bytes: 9 entries take 2.
    const std::size_t size = (std::size_t{entries} + 7) / 8;
    if (bits_.size() != size) {
        if (!bits_.resize(size)) return false;
        std::memset(bits_.data(), 0, size);
    }
    // Entry 10 is bit 2 of byte 1.
    bits_.data()[entry / 8] = static_cast<unsigned char>(bits_.data()[entry / 8] | 1u << entry % 8);
    return true;
}

bool EntryMarks::has(std::uint32_t entry) const {
    // Before the first mark the buffer is empty, so every entry reads as unmarked.
    if (entry / 8 >= bits_.size()) return false;
    return (bits_.data()[entry / 8] >> entry % 8 & 1u) != 0;
}

void EntryMarks::clear() {
    // The memory is kept for the next run.
    if (bits_.size() > 0) std::memset(bits_.data(), 0, bits_.size());
}

RunEvent& EventQueue::push() {
    if (count_ == kCapacity) --count_;  // never so: a step ends before the room runs out
    RunEvent& event = events_[(head_ + count_++) % kCapacity];
    event = RunEvent{};
    return event;
}

RunEvent EventQueue::pop() {
    const RunEvent event = events_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return event;
}
