// The build: scan, pair, compare, write, validate, rename.
#include "builder/package_builder.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "builder/package_bytes.h"
#include "check/package_validation.h"
#include "os/atomic_output_file.h"
#include "compact/compact_pipeline.h"
#include "compact/source_finder.h"
#include "builder/entry_form.h"
#include "builder/entry_group.h"
#include "builder/entry_order.h"
#include "format/win1251.h"
#include "classic/diff_records.h"
#include "crc/crc32.h"
#include "os/file_paths.h"
#include "os/folder_scan.h"
#include "builder/header_texts.h"
#include "builder/input_pair.h"
#include "os/output_check.h"
#include "os/heap_release.h"
#include "os/spill_file.h"
#include "os/terminal.h"
#include "format/package.h"
#include "format/package_writer.h"

namespace {

constexpr std::uint64_t kMaxFileSize = std::numeric_limits<std::uint32_t>::max();
// The engine keeps its read position in 32 bits.
constexpr std::uint64_t kMaxPackageSize = std::numeric_limits<std::uint32_t>::max();
// As the compact pipeline's large file, which it matches alone on every core.
constexpr std::uint64_t kLargePair = 16u << 20;
// A pending buffer larger than this is given back after each entry.
constexpr std::size_t kKeptBufferCapacity = 16u << 20;

// `text` may be built from the old `error`: the argument is complete before the assignment
// replaces it, which is how callers put a path before a reason.
bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// A file of a folder, with the system's own separator throughout, since messages show it.
std::string inFolder(const std::string& root, const std::string& relative) {
    // A root that already ends in a separator gets no second one. Where the separator is a
    // backslash, "game/" and "data/a.txt" give "game\data\a.txt".
    const char separator = terminal::pathSeparator();
    const bool ends = !root.empty() && (root.back() == '/' || root.back() == separator);
    std::string path = ends ? root + relative : root + "/" + relative;
    if (separator != '/') std::replace(path.begin(), path.end(), '/', separator);
    return path;
}

// `real` receives the resolved path that isInside needs; `what` is the argument's name for the
// message.
bool realFolder(const std::string& path, const char* what, std::string& real, std::string& error) {
    const file_paths::Folder found = file_paths::realFolder(path, real);
    if (found == file_paths::Folder::found) return true;
    error = std::string(what) + " " + path +
            (found == file_paths::Folder::notAFolder ? ": not a folder" : ": cannot resolve the folder's path");
    return false;
}

// A plain text comparison, so both paths must already be resolved and `folder` must not be empty.
// The slash at the end of the prefix keeps "/g/old2" from counting as inside "/g/old".
bool isInside(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// The output must not land in either folder: nothing there is ever written.
bool checkOutputPlace(const std::string& output, const std::string& realOld, const std::string& realNew,
                      std::string& error) {
    // The input list is empty here because the folders are not scanned yet; checkOutputNotInput
    // asks again with the real list.
    const std::string fault = output_check::fault(output, {});
    if (!fault.empty()) {
        error = "-o " + output + ": " + fault;
        return false;
    }
    // The output itself need not exist yet, so its parent folder is what gets resolved and
    // compared.
    const std::string parent = file_paths::parentOf(output);
    std::string buffer;
    if (file_paths::realFolder(parent, buffer) != file_paths::Folder::found) {
        error = "-o " + output + ": its folder " + parent + " does not exist";
        return false;
    }
    if (isInside(buffer, realOld) || isInside(buffer, realNew)) {
        error = "-o " + output + ": lies inside OLD_DIR or NEW_DIR, which are never written";
        return false;
    }
    return true;
}

// An output that is a hard link to a file of either folder would be that file.
bool checkOutputNotInput(const BuildOptions& options, const FolderListing& oldList, const FolderListing& newList,
                         std::string& error) {
    // Without another name the output cannot be a hard link to an input, and the list of paths
    // need not be built.
    if (!file_paths::hasOtherNames(options.output)) return true;
    std::vector<std::string> inputs;
    for (const auto& f : oldList.files) inputs.push_back(inFolder(options.oldDir, f.relative));
    for (const auto& f : newList.files) inputs.push_back(inFolder(options.newDir, f.relative));
    const std::string fault = output_check::fault(options.output, inputs);
    if (fault.empty()) return true;
    error = "-o " + options.output + ": " + fault;
    return false;
}

// Two different paths (files or folders) of one tree with the same case-folded form would be
// one file on Windows. Across the trees such names are one file, paired as Windows would.
bool checkCaseCollisions(const std::string& folder, const FolderListing& list, std::string& error) {
    // After sorting by key, names with the same folded form are neighbours, so comparing each with
    // the one before finds a clash such as "Data/A.txt" and "data/a.txt". `root` points at the
    // caller's string and is used only within this call.
    struct Named {
        std::string key;
        std::string relative;
        const std::string* root;
    };
    std::vector<Named> all;
    const auto add = [&](const std::string& relative, const std::string& root) {
        all.push_back(Named{win1251::caseFoldKey(relative), relative, &root});
    };
    for (const auto& f : list.files) add(f.relative, folder);
    for (const auto& f : list.folders) add(f, folder);
    std::stable_sort(all.begin(), all.end(), [](const Named& a, const Named& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < all.size(); ++i) {
        // The same spelling twice is no clash; only different spellings under one key are.
        if (all[i].key == all[i - 1].key && all[i].relative != all[i - 1].relative) {
            error = inFolder(*all[i - 1].root, all[i - 1].relative) + " and " +
                    inFolder(*all[i].root, all[i].relative) +
                    ": names differ only in letter case, and Windows folders ignore case";
            return false;
        }
    }
    return true;
}

// A binary search, so the listing's files must be sorted by `relative` in the byte order of
// std::string. The pointer goes into the listing and lasts only while that vector stays unchanged.
const FolderListing::File* findFile(const FolderListing& listing, const std::string& relative) {
    const auto found = std::lower_bound(
        listing.files.begin(), listing.files.end(), relative,
        [](const FolderListing::File& f, const std::string& r) { return f.relative < r; });
    return found != listing.files.end() && found->relative == relative ? &*found : nullptr;
}

// A tree's names by case-folded form: which file or folder of it a name of the other tree is.
struct FoldedNames {
    // The maps keep pointers into the listing, which must outlive this object unchanged. Were two
    // files to share a key, emplace would keep the first; run() rules that out by checking case
    // collisions before it builds these.
    explicit FoldedNames(const FolderListing& listing) {
        for (const auto& f : listing.files) files.emplace(win1251::caseFoldKey(f.relative), &f);
        for (const auto& f : listing.folders) folders.insert(win1251::caseFoldKey(f));
    }
    const FolderListing::File* file(const std::string& relative) const {
        const auto found = files.find(win1251::caseFoldKey(relative));
        return found == files.end() ? nullptr : found->second;
    }
    bool folder(const std::string& relative) const { return folders.count(win1251::caseFoldKey(relative)) != 0; }
    std::map<std::string, const FolderListing::File*> files;
    std::set<std::string> folders;
};

// A file of one tree where the other has a folder (or a file inside a folder that is a file
// there): the installer removes files only after it has made every file and folder, so such an
// entry can only fail.
bool checkFileFolderSwaps(const BuildOptions& options, const FolderListing& newList, const FoldedNames& old,
                          std::string& error) {
    for (const auto& folder : newList.folders)
        if (old.file(folder))
            return fail(error, inFolder(options.newDir, folder) +
                                   ": is a folder in NEW_DIR but a file in OLD_DIR; the installer cannot turn a "
                                   "file into a folder");
    for (const auto& file : newList.files) {
        if (old.folder(file.relative))
            return fail(error, inFolder(options.newDir, file.relative) +
                                   ": is a file in NEW_DIR but a folder in OLD_DIR; the installer cannot turn a "
                                   "folder into a file");
        for (std::size_t slash = file.relative.find('/'); slash != std::string::npos;
             slash = file.relative.find('/', slash + 1))
            if (old.file(file.relative.substr(0, slash)))
                return fail(error, inFolder(options.newDir, file.relative.substr(0, slash)) +
                                       ": is a folder in NEW_DIR but a file in OLD_DIR; the installer cannot turn a "
                                       "file into a folder");
    }
    return true;
}

// What a source-delta entry's payload holds before its delta: the source's name as a string
// (length, text, NUL), its size and CRC-32.
std::size_t sourceFieldsSize(const std::string& source) {
    // A source name of 6 bytes takes 4 + 6 + 1 = 11 bytes before the fixed fields. addEntry adds
    // this to the delta when it weighs the delta against plain records.
    return 4 + source.size() + 1 + package::kSourceFieldsSize;
}

// Opens a file of either folder; the package's sizes are 32-bit.
bool openGameFile(InputFile& file, const std::string& path, std::string& error) {
    // The limit is tested on the opened file's size, not the scanned one, so that later casts of
    // size() to 32 bits lose nothing.
    if (!file.open(path, error)) return fail(error, path + ": " + error);
    if (file.size() > kMaxFileSize)
        return fail(error, path + ": " + std::to_string(file.size()) + " bytes; a package holds files of at most " +
                               std::to_string(kMaxFileSize) + " bytes");
    return true;
}

// One file of NEW_DIR on its way to becoming an entry. The pointers go into the builder's two
// listings, which must not change once the plan exists; chooseSources also turns them into
// indexes.
struct Planned {
    const FolderListing::File* newFile;
    const FolderListing::File* oldFile;  // null for a file only in NEW
    std::string stored;  // empty when the name is refused
    std::string nameFault;
    // --compact: another old file to copy from (renamed, moved, split), and its stored name.
    const FolderListing::File* sourceFile = nullptr;
    std::string sourceStored;
    // A refused name still needs a place in the order, because its file may prove unchanged; it
    // sorts by its relative path.
    const std::string& order() const { return nameFault.empty() ? stored : newFile->relative; }
};

// A file only OLD has, which the update removes.
struct Removed {
    // Also points into the old listing. Unlike a planned file, one with a refused name stops the
    // build, since a removal needs an entry in any case.
    const FolderListing::File* oldFile;
    std::string stored;
    std::string nameFault;
    const std::string& order() const { return nameFault.empty() ? stored : oldFile->relative; }
};

// An empty folder of NEW that the game folder may lack or a removal would empty: a folder
// entry of this stored name.
struct MadeFolder {
    std::string stored;
};

// Whether `list` has a file or folder inside `folder` (both in byte order).
bool holdsAnything(const FolderListing& list, const std::string& folder) {
    const std::string inside = folder + "/";
    const auto file = std::lower_bound(
        list.files.begin(), list.files.end(), inside,
        [](const FolderListing::File& f, const std::string& r) { return f.relative < r; });
    if (file != list.files.end() && file->relative.compare(0, inside.size(), inside) == 0) return true;
    const auto sub = std::lower_bound(list.folders.begin(), list.folders.end(), inside);
    return sub != list.folders.end() && sub->compare(0, inside.size(), inside) == 0;
}

// Sorts by bytes of the stored name, so the package's order does not follow from the order of the
// scan. With --compact, chooseSources may rearrange the plan afterwards.
template <typename Item>
void sortByStoredName(std::vector<Item>& items) {
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order() < b.order(); });
}

// The front end's progress, if it wants one; cleared when the build ends, however it ends.
class Progress {
public:
    explicit Progress(BuildProgress* to) : to_(to) {}
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void show(const std::string& stage, std::uint64_t done, std::uint64_t total, const std::string& counter,
              const std::string& name) {
        if (to_) to_->show(stage, done, total, counter, name);
    }
    void clear() {
        if (to_) to_->clear();
    }

private:
    BuildProgress* to_;
};

class Builder {
public:
    Builder(const BuildOptions& options, BuildSummary& summary)
        : options_(options), summary_(summary), progress_(options.progress) {}

    bool run(std::string& error);

private:
    void warn(const std::string& text) {
        if (options_.quiet) return;
        progress_.clear();
        terminal::print(stderr, "orvpatch build: warning: %s\n", text.c_str());
    }
    bool refuseBadNames(const std::vector<Planned>& plan, std::string& error);
    bool planFolders(const std::vector<Removed>& removals, const FoldedNames& oldNames,
                     std::vector<MadeFolder>& folders, std::string& error);
    bool chooseSources(std::vector<Planned>& plan, std::string& error);
    bool addEntry(const Planned& item, package::PackageWriter& writer, std::string& error);
    bool addRemoval(const Removed& item, package::PackageWriter& writer, std::string& error);
    bool writeClassic(const Planned& item, std::uint32_t origSize, std::uint32_t origCrc, InputFile& newFile,
                      const input_pair::Comparison* compared, package::PackageWriter& writer, std::string& error);
    // Writes what the writer holds; `following` payload bytes will come after it.
    bool flush(package::PackageWriter& writer, std::string& error, std::uint64_t following = 0);
    bool writeTail(const std::vector<unsigned char>& head, const SpillFile& tail, std::string& error);
    bool finishAndValidate(package::PackageWriter& writer, std::string& error);

    const BuildOptions& options_;
    BuildSummary& summary_;
    Progress progress_;
    AtomicOutputFile out_;
    FolderListing oldList_;
    FolderListing newList_;
    std::string regKey_;
    std::unique_ptr<CompactPipeline> compact_;  // --compact: delta payloads, in plan order
    // --compact: runs of small entries stored as groups where smaller; the writer's entries
    // already taken from it.
    std::unique_ptr<entry_group::Collector> groups_;
    std::uint32_t flushedEntries_ = 0;
    std::vector<unsigned char> closed_;
    // Index of the next result to take. It must advance once per planned file, or later files
    // would get another file's delta.
    std::size_t compactTaken_ = 0;
    // Sum of the new files' sizes, the full length of the "match" progress.
    std::uint64_t compactTotal_ = 0;
};

bool Builder::run(std::string& error) {
    std::string title;
    std::string fault = header_texts::encodeTitle(options_.title, title);
    if (!fault.empty()) return fail(error, "--title: " + fault);
    const std::string tooWide = header_texts::titleWidthWarning(title);
    if (!tooWide.empty()) warn("--title: " + tooWide);
    regKey_ = options_.regKey;
    std::string rootNote;
    fault = header_texts::stripRegistryRoot(regKey_, rootNote);
    if (!fault.empty()) return fail(error, "--reg-key: " + fault);
    if (!rootNote.empty()) warn("--reg-key: " + rootNote);
    fault = header_texts::checkRegistryKey(regKey_);
    if (!fault.empty()) return fail(error, "--reg-key: " + fault);
    fault = header_texts::checkRegistryValue(options_.regValue);
    if (!fault.empty()) return fail(error, "--reg-value: " + fault);

    std::string realOld;
    std::string realNew;
    if (!realFolder(options_.oldDir, "OLD_DIR", realOld, error) ||
        !realFolder(options_.newDir, "NEW_DIR", realNew, error) ||
        !checkOutputPlace(options_.output, realOld, realNew, error))
        return false;
    if (!scanFolder(options_.oldDir, oldList_, error) || !scanFolder(options_.newDir, newList_, error) ||
        !checkOutputNotInput(options_, oldList_, newList_, error) ||
        !checkCaseCollisions(options_.oldDir, oldList_, error) || !checkCaseCollisions(options_.newDir, newList_, error))
        return false;
    const FoldedNames oldNames(oldList_);
    const FoldedNames newNames(newList_);
    if (!checkFileFolderSwaps(options_, newList_, oldNames, error)) return false;

    std::vector<Planned> plan;
    plan.reserve(newList_.files.size());
    std::uint64_t totalBytes = 0;
    for (const auto& file : newList_.files) {
        const FolderListing::File* oldFile = findFile(oldList_, file.relative);
        Planned item{&file, oldFile ? oldFile : oldNames.file(file.relative), std::string(), std::string(), nullptr,
                     std::string()};
        item.nameFault = entry_name::make(file.relative, options_.charset, item.stored);
        if (!item.nameFault.empty()) item.stored.clear();
        totalBytes += file.size + (item.oldFile ? item.oldFile->size : 0);
        plan.push_back(std::move(item));
    }
    sortByStoredName(plan);
    // Removals come after every entry, so that nothing the package still reads is gone.
    std::vector<Removed> removals;
    for (const auto& file : oldList_.files) {
        if (newNames.file(file.relative)) continue;
        ++summary_.onlyInOld;
        if (options_.keepRemoved) {
            warn(inFolder(options_.oldDir, file.relative) + ": only in OLD_DIR; --keep-removed leaves it in the game folder");
            continue;
        }
        Removed item{&file, std::string(), std::string()};
        item.nameFault = entry_name::make(file.relative, options_.charset, item.stored);
        if (!item.nameFault.empty()) item.stored.clear();
        totalBytes += file.size;
        removals.push_back(std::move(item));
    }
    sortByStoredName(removals);
    std::vector<MadeFolder> folders;
    if (!planFolders(removals, oldNames, folders, error)) return false;

    if (!refuseBadNames(plan, error)) return false;
    for (const Removed& item : removals)
        if (!item.nameFault.empty())
            return fail(error, inFolder(options_.oldDir, item.oldFile->relative) + ": " + item.nameFault +
                                   " (--keep-removed leaves the files only in OLD_DIR where they are)");

    if (options_.compact) {
        // A large pair is matched on every core, each thread with blocks of megabytes that the
        // heap would otherwise keep (0ad's archive: 1,121 MiB against 717); small ones build
        // faster with the heap's own reuse (Inno Setup's 22 files: 0.4 s of system time less).
        // Set before the first file is read, so that no thread's heap holds such blocks yet.
        std::uint64_t largest = 0;
        for (const FolderListing::File& file : oldList_.files) largest = std::max(largest, file.size);
        for (const Planned& item : plan) largest = std::max(largest, item.newFile->size);
        if (largest > kLargePair) heap_release::largeBlocksAtOnce();
    }
    if (options_.compact && !options_.ownFileOnly && !chooseSources(plan, error)) return false;
    if (!out_.create(options_.output, error)) return fail(error, "-o " + options_.output + ": " + error);
    package::PackageWriter writer(title, regKey_, options_.regValue);
    // A package of several old versions is merged from single-version packages entry by
    // entry: those keep every entry in the package itself.
    if (options_.compact && !options_.ownFileOnly) groups_.reset(new entry_group::Collector);
    // The package's header goes out first, never into a group.
    if (!flush(writer, error)) return false;
    if (options_.compact) {
        std::vector<CompactJob> jobs;
        for (const Planned& item : plan) {
            const FolderListing::File* source = item.sourceFile ? item.sourceFile : item.oldFile;
            jobs.push_back(CompactJob{source ? inFolder(options_.oldDir, source->relative) : std::string(),
                                      inFolder(options_.newDir, item.newFile->relative),
                                      item.newFile->size + (source ? source->size : 0), item.sourceFile != nullptr,
                                      false, true});
            compactTotal_ += item.newFile->size;
        }
        compact_.reset(new CompactPipeline(std::move(jobs)));
    }
    std::uint64_t doneBytes = 0;
    const std::size_t files = plan.size() + removals.size();
    const auto show = [&](std::size_t i, const std::string& name) {
        progress_.show("build", doneBytes, totalBytes, std::to_string(i + 1) + "/" + std::to_string(files), name);
    };
    for (std::size_t i = 0; i < plan.size(); ++i) {
        show(i, plan[i].newFile->relative);
        if (!addEntry(plan[i], writer, error) || !flush(writer, error)) return false;
        doneBytes += plan[i].newFile->size + (plan[i].oldFile ? plan[i].oldFile->size : 0);
    }
    // After every file, before the removals, which then leave these folders in place.
    for (const MadeFolder& folder : folders) writer.addFolderEntry(folder.stored);
    summary_.folderEntries = static_cast<std::uint32_t>(folders.size());
    for (std::size_t i = 0; i < removals.size(); ++i) {
        show(plan.size() + i, removals[i].oldFile->relative);
        if (!addRemoval(removals[i], writer, error) || !flush(writer, error)) return false;
        doneBytes += removals[i].oldFile->size;
    }
    // The last frame shows the work done, not the start of the last file.
    if (files > 0)
        progress_.show("build", totalBytes, totalBytes, std::to_string(files) + "/" + std::to_string(files),
                       std::string());
    progress_.clear();
    if (writer.entryCount() == 0)
        warn("OLD_DIR and NEW_DIR hold the same files: the package has no entries, and its installer changes "
             "nothing");
    return finishAndValidate(writer, error);
}

// The empty folders of NEW (none inside them, file or folder: making one makes those above it)
// that need a folder entry: those OLD lacks, and those whose files in OLD the removals take.
bool Builder::planFolders(const std::vector<Removed>& removals, const FoldedNames& oldNames,
                          std::vector<MadeFolder>& folders, std::string& error) {
    std::set<std::string> emptied;  // case-folded folders of OLD holding a removed file
    for (const Removed& item : removals) {
        const std::string& relative = item.oldFile->relative;
        for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
            emptied.insert(win1251::caseFoldKey(relative.substr(0, slash)));
    }
    for (const std::string& folder : newList_.folders) {
        if (holdsAnything(newList_, folder)) continue;
        if (oldNames.folder(folder) && emptied.count(win1251::caseFoldKey(folder)) == 0) {
            ++summary_.emptyFoldersInOld;
            continue;
        }
        MadeFolder item;
        const std::string fault = entry_name::make(folder, options_.charset, item.stored);
        if (!fault.empty()) return fail(error, inFolder(options_.newDir, folder) + ": " + fault);
        folders.push_back(std::move(item));
    }
    std::sort(folders.begin(), folders.end(),
              [](const MadeFolder& a, const MadeFolder& b) { return a.stored < b.stored; });
    return true;
}

// A name the package cannot hold stops the build before anything is compressed or written,
// unless its file is unchanged and so needs no entry.
bool Builder::refuseBadNames(const std::vector<Planned>& plan, std::string& error) {
    // Different scanned sizes settle the matter without reading. Only a pair of equal size is
    // opened and compared in full, and an empty list of runs then means the same content.
    for (const Planned& item : plan) {
        if (item.nameFault.empty()) continue;
        const std::string newPath = inFolder(options_.newDir, item.newFile->relative);
        if (item.oldFile && item.oldFile->size == item.newFile->size) {
            InputFile newFile;
            InputFile oldFile;
            const std::string oldPath = inFolder(options_.oldDir, item.oldFile->relative);
            input_pair::Comparison compared;
            if (!openGameFile(newFile, newPath, error) || !openGameFile(oldFile, oldPath, error) ||
                !input_pair::compare(oldFile, oldPath, newFile, newPath, compared, error))
                return false;
            // The sizes are tested again on the open files, which may have changed since the scan.
            // A shorter new file could otherwise pass as unchanged, because the runs do not record
            // a cut at the end.
            if (oldFile.size() == newFile.size() && compared.runs.empty()) continue;
        }
        return fail(error, newPath + ": " + item.nameFault);
    }
    return true;
}

// --compact: each changed or new file's source among all old files, and the entries
// reordered so that each is written before its source is replaced.
bool Builder::chooseSources(std::vector<Planned>& plan, std::string& error) {
    // Two kinds of index meet here: oldFiles, oldStored and replacedBy go by position in the old
    // listing, while queries, answers, reads and sizes go by position in the plan.
    std::vector<source_finder::OldFile> oldFiles;
    std::vector<std::string> oldStored(oldList_.files.size());
    for (std::size_t f = 0; f < oldList_.files.size(); ++f) {
        const FolderListing::File& file = oldList_.files[f];
        // An old file can serve as a source only if its name can be stored in the entry, it has
        // content and its size fits 32 bits. The others stay in the list marked unusable, so that
        // the positions still match the listing.
        const bool named = entry_name::make(file.relative, options_.charset, oldStored[f]).empty();
        oldFiles.push_back({inFolder(options_.oldDir, file.relative), file.size,
                            named && file.size > 0 && file.size <= kMaxFileSize});
    }
    std::vector<source_finder::Query> queries;
    // The pointer difference is the old file's index in the listing, valid because oldFile points
    // into that same vector; -1 stands for no old version.
    for (const Planned& item : plan)
        queries.push_back({inFolder(options_.newDir, item.newFile->relative), item.newFile->size,
                           item.oldFile ? item.oldFile - oldList_.files.data() : -1});
    std::vector<source_finder::Answer> answers;
    const std::size_t count = plan.size();
    if (!source_finder::find(oldFiles, queries, answers, error, [&](std::uint64_t done, std::uint64_t total) {
            progress_.show("scan", done, total, std::to_string(count) + " files", std::string());
        }))
        return false;
    // The entry that replaces each old file, if any.
    std::vector<std::int64_t> replacedBy(oldList_.files.size(), -1);
    // A file only in OLD_DIR keeps -1. No entry replaces it, and removals come after all entries,
    // so reading it puts no demand on the order.
    for (std::size_t i = 0; i < count; ++i)
        if (plan[i].oldFile) replacedBy[static_cast<std::size_t>(plan[i].oldFile - oldList_.files.data())] = static_cast<std::int64_t>(i);
    std::vector<std::int64_t> reads(count, -1);
    std::vector<std::uint64_t> sizes(count);
    for (std::size_t i = 0; i < count; ++i) {
        sizes[i] = plan[i].newFile->size;
        const std::int64_t source = answers[i].source;
        // When the best source is the file's own old version, sourceFile stays null, which
        // elsewhere means the ordinary pair. Such an entry waits for no other.
        if (source < 0 || source == queries[i].ownOld) continue;
        plan[i].sourceFile = &oldList_.files[static_cast<std::size_t>(source)];
        plan[i].sourceStored = oldStored[static_cast<std::size_t>(source)];
        reads[i] = replacedBy[static_cast<std::size_t>(source)];
    }
    // If two files swap content, reads is {1, 0}. With sizes 500 and 300 the second loses its
    // source, being cheaper to store without it, and the order is 0, 1: the first entry reads the
    // second file's old content before that is replaced.
    const entry_order::Order order = entry_order::arrange(reads, sizes);
    std::vector<Planned> arranged;
    arranged.reserve(count);
    for (const std::size_t i : order.order) {
        arranged.push_back(std::move(plan[i]));
        // `dropped` goes by the old plan position `i`, not by the new one. The entry loses only
        // its other source; its own old version, if it has one, becomes the source of its job
        // again.
        if (order.dropped[i]) {
            arranged.back().sourceFile = nullptr;
            arranged.back().sourceStored.clear();
        }
    }
    plan = std::move(arranged);
    return true;
}

bool Builder::addEntry(const Planned& item, package::PackageWriter& writer, std::string& error) {
    const std::string newPath = inFolder(options_.newDir, item.newFile->relative);
    InputFile newFile;
    InputFile oldFile;
    std::vector<unsigned char> deltaPayload;
    std::unique_ptr<SpillFile> deltaTail;  // the rest of a large payload, on disk
    std::uint32_t sourceSize = 0;
    std::uint32_t sourceCrc = 0;
    if (compact_) {
        // Taken for every file in plan order, whatever becomes of it below.
        CompactResult result = compact_->take(compactTaken_++, [&] {
            progress_.show("match", compact_->bytesMatched(), compactTotal_, std::to_string(compactTaken_) + "/" +
                           std::to_string(newList_.files.size()), item.newFile->relative);
        });
        if (!result.ok) return fail(error, result.error);
        deltaPayload = std::move(result.payload);
        deltaTail = std::move(result.tail);
        sourceSize = result.sourceSize;
        sourceCrc = result.sourceCrc;
    }
    if (!openGameFile(newFile, newPath, error)) return false;
    const auto newSize = static_cast<std::uint32_t>(newFile.size());
    std::uint32_t oldSize = 0;
    input_pair::Comparison compared;
    if (item.oldFile) {
        const std::string oldPath = inFolder(options_.oldDir, item.oldFile->relative);
        if (!openGameFile(oldFile, oldPath, error) ||
            !input_pair::compare(oldFile, oldPath, newFile, newPath, compared, error))
            return false;
        oldSize = static_cast<std::uint32_t>(oldFile.size());
        const bool unchanged = oldSize == newSize && compared.runs.empty();
        if (unchanged) {
            ++summary_.unchangedFiles;
            return true;
        }
    }
    if (!item.nameFault.empty()) return fail(error, newPath + ": " + item.nameFault);
    if (entry_name::tooLongForTypicalFolder(item.stored))
        warn(newPath + ": name takes " + std::to_string(item.stored.size()) + " bytes; in a game folder of " +
             std::to_string(entry_name::kTypicalFolderLength) + " characters its full path would pass " +
             std::to_string(package::kMaxPathLength));
    std::vector<package::RecordRange> whole;
    if (newSize > 0) whole.push_back({0, newSize});
    entry_form::Sizes sizes;
    sizes.inOld = item.oldFile != nullptr;
    sizes.oldSize = oldSize;
    sizes.newSize = newSize;
    sizes.checked = diff::payloadSize(oldSize > 0 ? compared.runs : whole) + package::kNewCrcSize;
    sizes.delta = deltaPayload.size() + (deltaTail ? deltaTail->size() : 0);
    sizes.sourceFields = item.sourceFile ? sourceFieldsSize(item.sourceStored) : 0;
    const entry_form::Form form = entry_form::choose(sizes);
    ++(oldSize > 0 ? summary_.diffEntries : summary_.newFileEntries);
    if (deltaTail && (form == entry_form::Form::kSourceDelta || form == entry_form::Form::kDelta)) {
        // Its size is below the classic entry's, which fits the package's 32-bit sizes.
        const auto payloadSize = static_cast<std::uint32_t>(sizes.delta);
        if (form == entry_form::Form::kSourceDelta)
            writer.startSourceDeltaEntry(item.stored, oldSize, oldSize > 0 ? compared.oldCrc : 0, newSize,
                                         item.sourceStored, sourceSize, sourceCrc, payloadSize);
        else
            writer.startDeltaEntry(item.stored, oldSize, oldSize > 0 ? compared.oldCrc : 0, newSize, payloadSize);
        if (!flush(writer, error, sizes.delta) || !writeTail(deltaPayload, *deltaTail, error)) return false;
        ++summary_.deltaEntries;
        if (form == entry_form::Form::kSourceDelta) ++summary_.otherSourceEntries;
        summary_.payloadBytes += (form == entry_form::Form::kSourceDelta ? sizes.sourceFields : 0) + sizes.delta;
        return true;
    }
    if (form == entry_form::Form::kSourceDelta) {
        writer.addSourceDeltaEntry(item.stored, oldSize, oldSize > 0 ? compared.oldCrc : 0, newSize,
                                   item.sourceStored, sourceSize, sourceCrc, deltaPayload);
        ++summary_.deltaEntries;
        ++summary_.otherSourceEntries;
        summary_.payloadBytes += sizes.sourceFields + deltaPayload.size();
        return true;
    }
    if (form == entry_form::Form::kDelta) {
        writer.addDeltaEntry(item.stored, oldSize, oldSize > 0 ? compared.oldCrc : 0, newSize, deltaPayload);
        ++summary_.deltaEntries;
        summary_.payloadBytes += deltaPayload.size();
        return true;
    }
    if (oldSize > 0) return writeClassic(item, oldSize, compared.oldCrc, newFile, &compared, writer, error);
    return writeClassic(item, 0, 0, newFile, nullptr, writer, error);
}

// An entry of the checked kind, its payload streamed from the new file: the records
// `compared` found, or for a file empty or missing in the old version (compared null) one
// record of the whole file; then the new file's CRC-32.
bool Builder::writeClassic(const Planned& item, std::uint32_t origSize, std::uint32_t origCrc, InputFile& newFile,
                           const input_pair::Comparison* compared, package::PackageWriter& writer,
                           std::string& error) {
    const std::string newPath = inFolder(options_.newDir, item.newFile->relative);
    const auto newSize = static_cast<std::uint32_t>(newFile.size());
    std::vector<package::RecordRange> whole;
    if (newSize > 0) whole.push_back({0, newSize});
    const std::vector<package::RecordRange>& runs = compared ? compared->runs : whole;
    const std::uint64_t payload = diff::payloadSize(runs) + package::kNewCrcSize;
    if (payload > kMaxPackageSize) return flush(writer, error, payload);
    writer.startCheckedEntry(item.stored, origSize, origCrc, newSize, static_cast<std::uint32_t>(payload));
    // A small entry is made in memory, where a group may take it.
    if (groups_ && writer.pending().size() + payload <= entry_group::kSmallEntries) {
        std::vector<unsigned char>& bytes = writer.pending();
        std::uint32_t copied = 0;
        for (const package::RecordRange& run : runs) {
            le::append32(bytes, run.length);
            le::append32(bytes, run.offset);
            const std::size_t at = bytes.size();
            bytes.resize(at + run.length);
            if (!newFile.read(run.offset, bytes.data() + at, run.length, error)) return fail(error, newPath + ": " + error);
            copied = crc32Update(copied, bytes.data() + at, run.length);
        }
        le::append32(bytes, compared ? compared->newCrc : copied);
        summary_.payloadBytes += payload;
        return flush(writer, error);
    }
    if (!flush(writer, error, payload)) return false;
    input_pair::PayloadCopier copier(out_, "-o " + options_.output);
    for (const package::RecordRange& run : runs) {
        unsigned char header[package::kRecordHeaderSize];
        le::put32(header, run.length);
        le::put32(header + 4, run.offset);
        if (!copier.put(header, sizeof header, error) || !copier.copy(newFile, newPath, run.offset, run.length, error))
            return false;
    }
    unsigned char crc[package::kNewCrcSize];
    le::put32(crc, compared ? compared->newCrc : copier.copiedCrc());
    if (!copier.put(crc, sizeof crc, error)) return false;
    summary_.payloadBytes += payload;
    return copier.finish(error);
}

// A payload held partly on disk: its first bytes, then the spill file's, in pieces.
bool Builder::writeTail(const std::vector<unsigned char>& head, const SpillFile& tail, std::string& error) {
    if (!out_.append(head.data(), head.size(), error)) return fail(error, "-o " + options_.output + ": " + error);
    std::vector<unsigned char> piece(std::min<std::uint64_t>(tail.size(), 1u << 20));
    for (std::uint64_t at = 0; at < tail.size(); at += piece.size()) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), tail.size() - at));
        if (!tail.read(at, piece.data(), n, error)) return false;
        if (!out_.append(piece.data(), n, error)) return fail(error, "-o " + options_.output + ": " + error);
    }
    return true;
}

bool Builder::addRemoval(const Removed& item, package::PackageWriter& writer, std::string& error) {
    const std::string oldPath = inFolder(options_.oldDir, item.oldFile->relative);
    // Verification checks the file before it goes, as any other: its size and CRC-32.
    InputFile oldFile;
    std::uint32_t crc = 0;
    // The old file is read through to its end for the checksum, although none of its content goes
    // into the package.
    if (!openGameFile(oldFile, oldPath, error) || !input_pair::crcOf(oldFile, oldPath, crc, error)) return false;
    writer.addRemovalEntry(item.stored, static_cast<std::uint32_t>(oldFile.size()), crc);
    ++summary_.removalEntries;
    return true;
}

bool Builder::flush(package::PackageWriter& writer, std::string& error, std::uint64_t following) {
    std::vector<unsigned char>& pending = writer.pending();
    const std::uint32_t added = writer.entryCount() - flushedEntries_;
    flushedEntries_ = writer.entryCount();
    if (groups_ && (added > 0 || !pending.empty() || following > 0)) {
        // Whole small entries join the run; anything else closes it first.
        closed_.clear();
        if (following == 0 && added > 0 && groups_->takes(pending.size())) {
            if (!groups_->add(pending, added, closed_, error)) return false;
            pending.clear();
        } else if (!groups_->close(closed_, error)) {
            return false;
        }
        if (!closed_.empty()) {
            if (out_.size() + closed_.size() > kMaxPackageSize)
                return fail(error, "-o " + options_.output + ": the package would pass " + std::to_string(kMaxPackageSize) +
                                       " bytes, more than the installer can read");
            if (!out_.append(closed_.data(), closed_.size(), error)) return fail(error, "-o " + options_.output + ": " + error);
        }
    }
    if (out_.size() + pending.size() + following > kMaxPackageSize)
        return fail(error, "-o " + options_.output + ": the package would pass " + std::to_string(kMaxPackageSize) +
                               " bytes, more than the installer can read" +
                               (options_.compact ? std::string()
                                                 : "; --compact compresses every file and may bring it within"));
    if (!out_.append(pending.data(), pending.size(), error)) return fail(error, "-o " + options_.output + ": " + error);
    if (pending.capacity() > kKeptBufferCapacity)
        std::vector<unsigned char>().swap(pending);
    else
        pending.clear();
    return true;
}

bool Builder::finishAndValidate(package::PackageWriter& writer, std::string& error) {
    if (!flush(writer, error)) return false;
    std::uint32_t entries = writer.entryCount();
    if (groups_) {
        closed_.clear();
        if (!groups_->close(closed_, error)) return false;
        if (out_.size() + closed_.size() > kMaxPackageSize)
            return fail(error, "-o " + options_.output + ": the package would pass " + std::to_string(kMaxPackageSize) +
                                   " bytes, more than the installer can read");
        if (!closed_.empty() && !out_.append(closed_.data(), closed_.size(), error))
            return fail(error, "-o " + options_.output + ": " + error);
        entries -= groups_->countSaved();
        summary_.groups = groups_->groups();
        summary_.groupedEntries = groups_->groupedEntries();
    }
    return sealPackage(out_, entries, options_.output, summary_.packageBytes, error);
}

}  // namespace

bool buildPackage(const BuildOptions& options, BuildSummary& summary, std::string& error) {
    // Counters left from an earlier call are cleared, because the builder only adds to them. After
    // a failure the summary holds what was counted up to that point.
    summary = BuildSummary{};
    Builder builder(options, summary);
    return builder.run(error);
}
