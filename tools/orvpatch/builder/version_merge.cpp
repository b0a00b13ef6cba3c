// The build for several old versions: one package per old folder, then their entries merged
// by name into variants, the whole new content added for repair, validated before it is kept.
#include "builder/version_merge.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "builder/package_bytes.h"
#include "builder/entry_name.h"
#include "check/package_validation.h"
#include "compact/compact_pipeline.h"
#include "format/le_bytes.h"
#include "format/win1251.h"
#include "format/package.h"
#include "os/atomic_output_file.h"
#include "os/folder_scan.h"
#include "os/input_file.h"

namespace {

constexpr std::uint64_t kMaxPackageSize = 0xFFFFFFFFu;
constexpr std::size_t kCopyChunk = 1u << 20;

bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// One old version's own package, built into a file beside the output and removed with it.
struct Version {
    std::string path;
    InputFile file;
    std::unique_ptr<PackageBytes> bytes;
    package::Index index;
    ~Version() {
        file.close();
        if (!path.empty()) std::remove(path.c_str());
    }
};

// Where one name's entry lies in the versions' packages, newest version first.
struct Piece {
    std::size_t version;
    std::uint32_t entry;
};

// One file of the versions' packages: the name as its newest entry spells it, and its entries.
struct Named {
    std::string stored;
    bool removal = false;
    bool folder = false;  // a folder entry: the same in every version that has one
    std::vector<Piece> pieces;
};

class Merger {
public:
    Merger(const BuildOptions& options, bool repair, VersionsSummary& summary)
        : options_(options), repair_(repair), summary_(summary),
          progress_(options.progress) {}

    bool run(const std::vector<std::string>& oldDirs, std::string& error);

private:
    bool buildEach(const std::vector<std::string>& oldDirs, std::string& error);
    bool copy(Version& from, std::uint64_t offset, std::uint64_t length, std::string& error);
    bool put(const std::vector<unsigned char>& bytes, std::string& error);
    bool addVariants(const std::string& name, const Named& named, std::vector<unsigned char> full, std::string& error);
    bool addRemovals(const std::string& name, const Named& named, std::string& error);
    // The distinct old files of a name, newest version first: the first piece of each pair.
    std::vector<Piece> distinct(const Named& named) const;
    const package::Entry& entryOf(const Piece& piece) const {
        return versions_[piece.version]->index.entry(piece.entry);
    }
    bool finish(std::string& error);

    const BuildOptions& options_;
    bool repair_;
    VersionsSummary& summary_;
    BuildProgress* progress_;  // may be null
    std::vector<std::unique_ptr<Version>> versions_;
    AtomicOutputFile out_;
    std::uint32_t count_ = 0;
};

bool Merger::buildEach(const std::vector<std::string>& oldDirs, std::string& error) {
    for (std::size_t i = 0; i < oldDirs.size(); ++i) {
        std::unique_ptr<Version> version(new Version);
        BuildOptions each = options_;
        each.oldDir = oldDirs[i];
        each.output = options_.output + ".~v" + std::to_string(i + 1);
        each.ownFileOnly = true;
        // The warnings about the header and the new folder are the same for every version.
        each.quiet = options_.quiet || i > 0;
        BuildSummary ignored;
        if (!buildPackage(each, ignored, error)) return fail(error, oldDirs[i] + ": " + error);
        version->path = each.output;
        std::string why;
        if (!version->file.open(version->path, why)) return fail(error, version->path + ": " + why);
        version->bytes.reset(new PackageBytes(version->file));
        const package::Verdict verdict = package::validate(*version->bytes, &version->index, package::Depth::entries);
        if (!verdict.valid) return fail(error, version->path + ": " + verdict.rule);
        // Entries are copied from these packages byte for byte: none of them may be in a group.
        if (version->index.groupCount() != 0) return fail(error, version->path + ": holds groups of entries, which are not merged");
        versions_.push_back(std::move(version));
    }
    return true;
}

bool Merger::put(const std::vector<unsigned char>& bytes, std::string& error) {
    if (out_.size() + bytes.size() > kMaxPackageSize)
        return fail(error, "-o " + options_.output + ": the package would pass 4294967295 bytes, more than the installer can read");
    if (!out_.append(bytes.data(), bytes.size(), error)) return fail(error, "-o " + options_.output + ": " + error);
    return true;
}

bool Merger::copy(Version& from, std::uint64_t offset, std::uint64_t length, std::string& error) {
    std::vector<unsigned char> chunk;
    while (length > 0) {
        chunk.resize(length < kCopyChunk ? static_cast<std::size_t>(length) : kCopyChunk);
        std::string why;
        if (!from.file.read(offset, chunk.data(), chunk.size(), why)) return fail(error, from.path + ": " + why);
        if (!put(chunk, error)) return false;
        offset += chunk.size();
        length -= chunk.size();
    }
    return true;
}

std::vector<Piece> Merger::distinct(const Named& named) const {
    std::vector<Piece> pairs;
    for (const Piece& piece : named.pieces) {
        const package::Entry& e = entryOf(piece);
        bool seen = false;
        for (const Piece& kept : pairs)
            seen = seen || (entryOf(kept).origSize == e.origSize && entryOf(kept).origCrc == e.origCrc);
        if (!seen) pairs.push_back(piece);
    }
    return pairs;
}

bool Merger::addRemovals(const std::string& name, const Named& named, std::string& error) {
    const std::vector<Piece> pairs = distinct(named);
    ++count_;
    ++summary_.removalEntries;
    const package::Entry& first = entryOf(pairs.front());
    if (pairs.size() == 1) return copy(*versions_[pairs.front().version], first.offset, first.payloadEnd() - first.offset, error);
    std::vector<unsigned char> bytes;
    le::append32(bytes, 0);
    le::append32(bytes, first.origSize);
    le::append32(bytes, first.origCrc);
    le::append32(bytes, package::kKindRemovalVariants);
    le::append32(bytes, static_cast<std::uint32_t>(name.size() + 1));
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    le::append32(bytes, static_cast<std::uint32_t>(4 + 8 * pairs.size()));
    le::append32(bytes, static_cast<std::uint32_t>(pairs.size()));
    for (const Piece& piece : pairs) {
        le::append32(bytes, entryOf(piece).origSize);
        le::append32(bytes, entryOf(piece).origCrc);
    }
    ++summary_.variantEntries;
    summary_.variants += static_cast<std::uint32_t>(pairs.size());
    return put(bytes, error);
}

bool Merger::addVariants(const std::string& name, const Named& named, std::vector<unsigned char> full,
                         std::string& error) {
    const std::vector<Piece> pairs = distinct(named);
    ++count_;
    const package::Entry& first = entryOf(pairs.front());
    // Without repair the whole content goes in (with --compact) only where it is smaller than
    // the variants' own payloads together: then they take it instead (a file much changed
    // since the oldest versions costs one compressed copy, however many versions there are).
    std::uint64_t own = 0;
    for (const Piece& piece : pairs) own += entryOf(piece).payloadSize;
    if (!repair_ && own <= full.size()) full.clear();
    const bool carriesFull = !full.empty();
    if (pairs.size() == 1 && !carriesFull)
        return copy(*versions_[pairs.front().version], first.offset, first.payloadEnd() - first.offset, error);
    if (pairs.size() > package::kMaxVariants)
        return fail(error, name + ": more than 256 different old versions of one file");
    // Each variant's kind and payload: its own entry's, or the full content. With the full
    // content there, an own payload only adds bytes (the installer writes the file from either
    // alone): the smallest are kept while they add up to at most a sixteenth of it, a version
    // without the file never keeps one.
    std::vector<bool> keepsOwn(pairs.size(), false);
    if (carriesFull) {
        std::vector<std::size_t> bySize;
        for (std::size_t k = 0; k < pairs.size(); ++k)
            if (entryOf(pairs[k]).origSize != 0) bySize.push_back(k);
        std::sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) {
            return entryOf(pairs[a]).payloadSize < entryOf(pairs[b]).payloadSize;
        });
        std::uint64_t kept = 0;
        for (const std::size_t k : bySize) {
            kept += entryOf(pairs[k]).payloadSize;
            if (kept > full.size() / 16) break;
            keepsOwn[k] = true;
        }
    }
    struct Variant {
        const package::Entry* entry;
        std::size_t version;
        bool takesFull;
    };
    std::vector<Variant> chosen;
    std::uint64_t payload = package::kVariantsHeaderSize + full.size();
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const Piece& piece = pairs[k];
        const package::Entry& e = entryOf(piece);
        if (e.kind != package::kKindDelta && e.kind != package::kKindChecked)
            return fail(error, name + ": a version's entry is of kind " + std::to_string(e.kind) +
                                   ", which a variant cannot hold");
        const bool takesFull = carriesFull && !keepsOwn[k];
        chosen.push_back({&e, piece.version, takesFull});
        payload += package::kVariantHeaderSize + (takesFull ? 0 : e.payloadSize);
    }
    if (payload > kMaxPackageSize) return fail(error, name + ": its variants would pass 4294967295 bytes");
    std::vector<unsigned char> bytes;
    le::append32(bytes, first.newSize);
    le::append32(bytes, first.origSize);
    le::append32(bytes, first.origCrc);
    le::append32(bytes, package::kKindVariants);
    le::append32(bytes, static_cast<std::uint32_t>(name.size() + 1));
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    le::append32(bytes, static_cast<std::uint32_t>(payload));
    le::append32(bytes, first.newCrc);
    le::append32(bytes, static_cast<std::uint32_t>(chosen.size()));
    le::append32(bytes, static_cast<std::uint32_t>(full.size()));
    le::append32(bytes, repair_ ? 1 : 0);
    bytes.insert(bytes.end(), full.begin(), full.end());
    std::vector<unsigned char>().swap(full);
    if (!put(bytes, error)) return false;
    for (const Variant& v : chosen) {
        bytes.clear();
        le::append32(bytes, v.entry->origSize);
        le::append32(bytes, v.entry->origCrc);
        le::append32(bytes, v.takesFull ? package::kVariantFull : v.entry->kind);
        le::append32(bytes, v.takesFull ? 0 : v.entry->payloadSize);
        if (!put(bytes, error)) return false;
        if (!v.takesFull && !copy(*versions_[v.version], v.entry->payloadStart, v.entry->payloadSize, error)) return false;
    }
    ++summary_.variantEntries;
    summary_.variants += static_cast<std::uint32_t>(chosen.size());
    if (carriesFull) ++summary_.fullContents;
    return true;
}

bool Merger::run(const std::vector<std::string>& oldDirs, std::string& error) {
    if (!buildEach(oldDirs, error)) return false;
    // Every name of every version's package, the newest version's piece first; names that
    // differ only in letter case are one file, as on Windows (a file only old versions have
    // is spelt as each of them spells it).
    std::map<std::string, Named> names;
    for (std::size_t v = versions_.size(); v-- > 0;) {
        const package::Index& index = versions_[v]->index;
        for (std::uint32_t i = 0; i < index.entryCount(); ++i) {
            std::string key = index.name(i);
            for (char& c : key) c = static_cast<char>(win1251::foldByte(static_cast<unsigned char>(c)));
            Named& named = names[key];
            if (named.pieces.empty()) named.stored = index.name(i);
            named.removal = index.entry(i).isRemoval();
            named.folder = index.entry(i).isFolder();
            named.pieces.push_back({v, i});
        }
    }
    // The stored names of NEW's files, for their whole content.
    std::map<std::string, std::string> newPaths;
    {
        FolderListing listing;
        if (!scanFolder(options_.newDir, listing, error)) return false;
        for (const auto& file : listing.files) {
            std::string stored;
            if (entry_name::make(file.relative, options_.charset, stored).empty()) newPaths[stored] = file.relative;
        }
    }
    std::vector<const std::pair<const std::string, Named>*> changed;
    std::vector<CompactJob> jobs;
    std::uint64_t toCompress = 0;
    for (const auto& item : names) {
        if (item.second.removal || item.second.folder) continue;
        changed.push_back(&item);
        const auto path = newPaths.find(item.second.stored);
        if (path == newPaths.end()) return fail(error, item.second.stored + ": not found in NEW_DIR again");
        const std::string full = options_.newDir + "/" + path->second;
        jobs.push_back(CompactJob{std::string(), full, entryOf(item.second.pieces.front()).newSize, false, true});
        toCompress += jobs.back().bytes;
    }
    // Classic entries only, without --compact or --repair: no whole content is compressed.
    std::unique_ptr<CompactPipeline> compressor;
    if (repair_ || options_.compact) compressor.reset(new CompactPipeline(std::move(jobs)));

    if (!out_.create(options_.output, error)) return fail(error, "-o " + options_.output + ": " + error);
    Version& newest = *versions_.back();
    if (!copy(newest, 0, newest.index.entriesPos(), error)) return false;
    for (std::size_t i = 0; i < changed.size(); ++i) {
        std::vector<unsigned char> full;
        if (compressor) {
            CompactResult result = compressor->take(i, [&] {
                if (progress_)
                    progress_->show("whole", compressor->bytesMatched(), toCompress, std::to_string(i + 1) + "/" +
                               std::to_string(changed.size()), changed[i]->second.stored);
            });
            if (!result.ok) return fail(error, result.error);
            full = std::move(result.payload);
        }
        if (!addVariants(changed[i]->second.stored, changed[i]->second, std::move(full), error)) return false;
    }
    if (progress_) progress_->clear();
    // The folder entries after the files and before the removals, as for one version.
    for (const auto& item : names) {
        if (!item.second.folder) continue;
        const package::Entry& entry = entryOf(item.second.pieces.front());
        ++count_;
        if (!copy(*versions_[item.second.pieces.front().version], entry.offset, entry.payloadEnd() - entry.offset, error))
            return false;
    }
    for (const auto& item : names)
        if (item.second.removal && !addRemovals(item.second.stored, item.second, error)) return false;
    return finish(error);
}

bool Merger::finish(std::string& error) {
    summary_.entries = count_;
    return sealPackage(out_, count_, options_.output, summary_.packageBytes, error);
}

}  // namespace

bool buildVersions(const BuildOptions& options, const std::vector<std::string>& oldDirs, bool repair,
                   VersionsSummary& summary, std::string& error) {
    summary = VersionsSummary{};
    Merger merger(options, repair, summary);
    return merger.run(oldDirs, error);
}
