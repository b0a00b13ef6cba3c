// The group entry's stream: the run's bytes in each codec a reader has, the smallest kept.
#include "builder/entry_group.h"

#include "compact/stream_choice.h"
#include "format/delta_format.h"
#include "format/le_bytes.h"
#include "format/package.h"

namespace entry_group {

namespace {

// Its entry header, empty name and payload size, then its count, decoded size and codec.
constexpr std::size_t kGroupOverhead = package::kEntryHeaderSize + 4 + 4 + package::kGroupHeaderSize;
constexpr int kZstdLevel = 19;

}  // namespace

bool Collector::takes(std::size_t size) const {
    return size <= kSmallEntries && groupsBytes_ + run_.size() + size <= package::kMaxGroupsBytes;
}

bool Collector::add(const std::vector<unsigned char>& entries, std::uint32_t count, std::vector<unsigned char>& out,
                    std::string& error) {
    if (run_.size() + entries.size() > package::kMaxGroupBytes && !close(out, error)) return false;
    run_.insert(run_.end(), entries.begin(), entries.end());
    count_ += count;
    return true;
}

bool Collector::close(std::vector<unsigned char>& out, std::string& error) {
    if (count_ == 0) return true;
    std::vector<unsigned char> best;
    unsigned bestCodec = delta::kStreamZstd;
    // A group of one shares nothing.
    if (count_ > 1) {
        std::vector<unsigned char> packed;
        const auto consider = [&](unsigned codec) {
            if (best.empty() || packed.size() < best.size()) {
                best.swap(packed);
                bestCodec = codec;
            }
        };
        bool ok = delta::packZstd(run_, package::kGroupWindowLog, 1, kZstdLevel, packed);
        if (ok) consider(delta::kStreamZstd);
        // LZMA2 with the settings of the instruction stream and of the literals: names and
        // numbers, or payload bytes.
        for (unsigned settings : {delta::kControl, delta::kLiterals})
            if (ok && (ok = delta::packLzma2(run_, settings, package::kGroupWindowLog, 1, packed))) consider(delta::kStreamLzma2);
        if (ok && (ok = delta::packBzip2(run_, packed))) consider(delta::kStreamBzip2);
        if (!ok) {
            error = "not enough memory to compress a group of entries";
            return false;
        }
    }
    if (count_ > 1 && best.size() + kGroupOverhead < run_.size()) {
        const std::uint32_t payload = static_cast<std::uint32_t>(package::kGroupHeaderSize + best.size());
        const std::uint32_t header[] = {0, 0, 0, package::kKindGroup, 0, payload, count_,
                                        static_cast<std::uint32_t>(run_.size()), bestCodec};
        for (std::uint32_t word : header) le::append32(out, word);
        out.insert(out.end(), best.begin(), best.end());
        groupsBytes_ += run_.size();
        saved_ += count_ - 1;
        grouped_ += count_;
        ++groups_;
    } else {
        out.insert(out.end(), run_.begin(), run_.end());
    }
    std::vector<unsigned char>().swap(run_);
    count_ = 0;
    return true;
}

}  // namespace entry_group
