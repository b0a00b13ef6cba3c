// Sampled block hashes over all old files, and per new file a vote among the old files that
// hold its blocks.
#include "compact/source_finder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "compact/block_samples.h"
#include "os/input_file.h"

namespace source_finder {

namespace {

// Cuts the old and new files into pieces of at most 4 MiB, samples the pieces' blocks on several
// threads, and picks a source for each new file by comparing the samples. The old files' samples
// end up in two sorted tables, one from block key to file and one of whole-file size and identity.
// Both are built on the calling thread after the reading has ended and are only read afterwards,
// so the second parallel pass, one vote per new file, shares them without a lock.
constexpr std::uint64_t kPiece = 4u << 20;
// About this many samples over both folders (four times as many at most): 8 bytes each in
// the old files' table.
constexpr std::uint64_t kSamples = 2u << 20;
// A block found in more old files than this says nothing about where a file came from.
constexpr std::size_t kMaxOwners = 16;
constexpr const char* kNoMemoryToCompare = "not enough memory to compare the old and new files' blocks";

// `path` points into the caller's OldFile or Query, which must outlive the piece. `samples` is
// filled by the one thread that draws the piece's index, so it needs no lock.
struct Piece {
    const std::string* path;
    std::uint64_t offset;
    std::uint64_t length;
    block_samples::Piece samples;
};

// Ordered by key and then by file, so that sorting puts a key's owners side by side and
// std::unique drops a block that one file holds several times.
struct Keyed {
    std::uint32_t key;
    std::uint32_t file;
    bool operator<(const Keyed& o) const { return key != o.key ? key < o.key : file < o.file; }
    bool operator==(const Keyed& o) const { return key == o.key && file == o.file; }
};

// Runs work(i) for i in [0, count) on `threads` threads; the calling thread ticks.
template <typename Work>
void parallelFor(std::size_t count, unsigned threads, Work work, const std::function<void()>& tick) {
    // Threads draw the next index from this counter, so a slow item holds up only the thread
    // working on it.
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = 0;
    const auto loop = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        finished.notify_all();
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 0; t < threads && t < count; ++t) {
            {
                // Counted before the thread starts: a quick worker could otherwise decrement
                // `running` first and wrap it below zero.
                std::lock_guard<std::mutex> lock(mutex);
                ++running;
            }
            pool.emplace_back(loop);
        }
    } catch (const std::system_error&) {
        // The threads already started still draw every index, so fewer threads only make the work
        // slower.
        std::lock_guard<std::mutex> lock(mutex);
        --running;  // the thread that was not started
    }
    // Without a single thread, the calling thread does the work itself and does not tick.
    if (pool.empty()) {
        for (std::size_t i = 0; i < count; ++i) work(i);
    } else {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(100));
            if (running > 0 && tick) {
                // The lock is released during the callback, so that a slow tick does not keep
                // workers from reporting their end.
                lock.unlock();
                tick();
                lock.lock();
            }
        }
    }
    for (std::thread& t : pool) t.join();
}

// A file of 10 MiB gives pieces at 0, 4 and 8 MiB, the last 2 MiB long; an empty file gives none.
void cutIntoPieces(const std::string& path, std::uint64_t size, std::vector<Piece>& pieces) {
    for (std::uint64_t at = 0; at < size; at += kPiece)
        pieces.push_back(Piece{&path, at, std::min(kPiece, size - at), {}});
}

// The old file that holds most of the new file's sampled blocks, by the rules in find().
Answer choose(const std::vector<OldFile>& oldFiles, const Query& query, std::vector<std::uint32_t> keys,
              std::uint64_t identity, const std::vector<Keyed>& table,
              const std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t>>& wholes) {
    Answer answer;
    answer.source = query.ownOld;
    // An empty file copies nothing (and a source is never empty).
    if (query.size == 0) return answer;
    // Equal whole: its own old file first, then the first usable one.
    const auto same = std::equal_range(wholes.begin(), wholes.end(), std::make_pair(std::make_pair(query.size, identity), 0u),
                                       [](const auto& a, const auto& b) { return a.first < b.first; });
    // The own old file is accepted here even when it is not `usable`, a flag that only limits
    // sources for other files.
    for (auto it = same.first; it != same.second; ++it)
        if (static_cast<std::int64_t>(it->second) == query.ownOld) {
            answer.sameContent = true;
            return answer;
        }
    for (auto it = same.first; it != same.second; ++it)
        if (oldFiles[it->second].usable) {
            answer.source = it->second;
            answer.sameContent = true;
            return answer;
        }
    // Each distinct key votes once, and `keys.size()` is the base of the shares below; keys
    // without an owner, or with too many, still count in it.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::uint32_t> owners;
    for (const std::uint32_t key : keys) {
        // Compares keys alone, so the file number 0 in the probe has no effect.
        const auto found = std::equal_range(table.begin(), table.end(), Keyed{key, 0},
                                            [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        if (static_cast<std::size_t>(found.second - found.first) > kMaxOwners) continue;
        for (auto it = found.first; it != found.second; ++it) owners.push_back(it->file);
    }
    // Sorting turns votes into runs: owners 2, 2, 5 mean two votes for file 2 and one for file 5.
    // On a tie the lower file number wins, since a later run must be strictly longer.
    std::sort(owners.begin(), owners.end());
    std::size_t ownVotes = 0;
    std::size_t bestVotes = 0;
    std::int64_t best = -1;
    for (std::size_t i = 0; i < owners.size();) {
        std::size_t j = i;
        while (j < owners.size() && owners[j] == owners[i]) ++j;
        const std::int64_t file = owners[i];
        if (file == query.ownOld)
            ownVotes = j - i;
        else if (oldFiles[owners[i]].usable && j - i > bestVotes) {
            bestVotes = j - i;
            best = file;
        }
        i = j;
    }
    // The own old file while it holds half the blocks or more than any other; another only
    // when it holds an eighth of them.
    if (query.ownOld >= 0 && (ownVotes * 2 >= keys.size() || bestVotes <= ownVotes)) return answer;
    // With 80 keys, 30 own votes and 35 for another file, the other wins: 60 < 80, 35 > 30 and 280
    // >= 80. With 3 against 9 the own file stays, as 72 < 80.
    if (best >= 0 && bestVotes * 8 >= keys.size()) answer.source = best;
    return answer;
}

}  // namespace

bool find(const std::vector<OldFile>& oldFiles, const std::vector<Query>& queries, std::vector<Answer>& answers,
          std::string& error, const std::function<void(std::uint64_t, std::uint64_t)>& tick, unsigned threads) {
    // hardware_concurrency() may return 0 when the count is unknown, hence at least one thread.
    if (threads == 0) threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<Piece> pieces;
    // Old files of 10 and 3 MiB and a query of 5 MiB give 0, 3, 4, 6: slot s owns the pieces from
    // entry s up to entry s + 1, and the closing entry ends the last slot.
    std::vector<std::size_t> firstPiece;  // per old file, then per query
    std::uint64_t total = 0;
    for (const OldFile& f : oldFiles) {
        firstPiece.push_back(pieces.size());
        cutIntoPieces(f.path, f.size, pieces);
        total += f.size;
    }
    for (const Query& q : queries) {
        firstPiece.push_back(pieces.size());
        cutIntoPieces(q.newPath, q.size, pieces);
        total += q.size;
    }
    firstPiece.push_back(pieces.size());
    // One setting for both sides, since keys are compared between old and new files.
    const block_samples::Settings settings = block_samples::settingsFor(total, kSamples);

    std::atomic<std::uint64_t> done{0};
    std::mutex faultMutex;
    std::size_t faultAt = pieces.size();
    std::string fault;
    const auto readPiece = [&](std::size_t i) {
        Piece& piece = pieces[i];
        // Reads up to kWindow - 1 bytes before the piece too, so that a window ending on its first
        // byte is whole in the buffer; a file's first piece has none.
        const std::uint64_t warm = std::min<std::uint64_t>(piece.offset, block_samples::kWindow - 1);
        std::string why;
        InputFile file;
        bool ok = file.open(*piece.path, why);
        if (ok) {
            // Caught inside the worker, because an exception leaving a thread's function ends the
            // program.
            try {
                std::unique_ptr<unsigned char[]> buffer(new unsigned char[warm + piece.length]);
                ok = file.read(piece.offset - warm, buffer.get(), warm + piece.length, why);
                if (ok)
                    block_samples::sample(buffer.get(), warm, warm + piece.length, settings, piece.samples);
            } catch (const std::bad_alloc&) {
                ok = false;
                why = "not enough memory to read it";
            }
        }
        // Failed pieces count too, so progress still reaches `total`; the bytes read before the
        // piece do not.
        done.fetch_add(piece.length, std::memory_order_relaxed);
        if (ok) return;
        // The first piece's fault, whichever thread met it.
        std::lock_guard<std::mutex> lock(faultMutex);
        // Keeping the lowest piece index makes the reported error independent of thread timing.
        if (i < faultAt) {
            faultAt = i;
            fault = *piece.path + ": " + why;
        }
    };
    try {
        parallelFor(pieces.size(), threads, readPiece, [&] {
            if (tick) tick(done.load(std::memory_order_relaxed), total);
        });
        if (faultAt < pieces.size()) {
            error = fault;
            return false;
        }

        std::vector<Keyed> table;
        std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t>> wholes;
        for (std::size_t f = 0; f < oldFiles.size(); ++f) {
            std::uint64_t identity = 0;
            for (std::size_t p = firstPiece[f]; p < firstPiece[f + 1]; ++p) {
                // A sum that may wrap; the query's identity is added up the same way, so equal
                // files cut alike compare equal.
                identity += pieces[p].samples.identity;
                for (const std::uint32_t key : pieces[p].samples.keys)
                    table.push_back(Keyed{key, static_cast<std::uint32_t>(f)});
                // Swapping with an empty vector frees the memory, which clear() need not do, while
                // the table grows.
                std::vector<std::uint32_t>().swap(pieces[p].samples.keys);
            }
            wholes.push_back({{oldFiles[f].size, identity}, static_cast<std::uint32_t>(f)});
        }
        // choose() searches both tables by binary search, so they must be sorted before the next
        // pass.
        std::sort(table.begin(), table.end());
        table.erase(std::unique(table.begin(), table.end()), table.end());
        std::sort(wholes.begin(), wholes.end());

        // Sized beforehand, so that each thread writes only its own element and nothing is
        // reallocated.
        answers.assign(queries.size(), Answer{});
        std::atomic<bool> outOfMemory{false};
        parallelFor(queries.size(), threads, [&](std::size_t q) {
            std::uint64_t identity = 0;
            const std::size_t slot = oldFiles.size() + q;
            try {
                std::vector<std::uint32_t> keys;
                for (std::size_t p = firstPiece[slot]; p < firstPiece[slot + 1]; ++p) {
                    identity += pieces[p].samples.identity;
                    keys.insert(keys.end(), pieces[p].samples.keys.begin(), pieces[p].samples.keys.end());
                }
                answers[q] = choose(oldFiles, queries[q], std::move(keys), identity, table, wholes);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        }, nullptr);
        if (outOfMemory) {
            error = kNoMemoryToCompare;
            return false;
        }
    } catch (const std::bad_alloc&) {
        error = kNoMemoryToCompare;
        return false;
    }
    return true;
}

}  // namespace source_finder
