// Runs of small consecutive entries stored as one group entry (kind 8) where that is smaller:
// their names' folders, headers and alike changes compressed once for the run instead of once
// per entry. The entries keep their order, so a run that does not pay is written as it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace entry_group {

// An entry (or a few written at once) up to this size may join a run.
constexpr std::size_t kSmallEntries = 64u << 10;

class Collector {
public:
    // Whether `size` bytes of whole entries may join the run (the package's groups are bounded).
    bool takes(std::size_t size) const;
    // Appends the entries to the run; a run that would pass a group's bound is closed into
    // `out` first.
    bool add(const std::vector<unsigned char>& entries, std::uint32_t count, std::vector<unsigned char>& out,
             std::string& error);
    // The run so far appended to `out`: one group entry where it is smaller, else its entries.
    bool close(std::vector<unsigned char>& out, std::string& error);
    std::size_t held() const { return run_.size(); }
    // Entries stored inside groups less the group entries: what the package's count loses.
    std::uint32_t countSaved() const { return saved_; }
    std::uint32_t groups() const { return groups_; }
    std::uint32_t groupedEntries() const { return grouped_; }

private:
    std::vector<unsigned char> run_;
    std::uint32_t count_ = 0;
    std::uint64_t groupsBytes_ = 0;
    std::uint32_t saved_ = 0;
    std::uint32_t groups_ = 0;
    std::uint32_t grouped_ = 0;
};

}  // namespace entry_group
