// Per-stream codec choice for a delta payload: each candidate compressed on its own thread
// (a long LZMA2 stream in pieces), then the smallest combination whose decoding fits the budget.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "compact/stream_choice.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

#include "compact/delta_encoder.h"
#include "compact/parallel_work.h"

namespace delta {

namespace {

// Raw bytes decoded per second, measured here on the streams of the real releases' rebuilt
// libraries (zstd -d, xz -d and bzip2 -d of their literals and differences).
constexpr double kZstdSpeed = 800e6;
constexpr double kLzma2Speed = 80e6;
constexpr double kBzip2Speed = 40e6;
// The reader's decoding of a file's streams may take as long as writing it at this speed,
// plus a little for every file. An apply is to be at most 1.2 times the classic apply of the
// same folder and no slower than `zstd -d`, and the package check decodes every stream once
// more beside it. Measured with `orvpatch apply` (fastest of five runs) on Debian's office
// library update (one 69 MB rebuilt library) and Java runtime update, against the zstd-only
// payloads written before: at 400 MB/s 0.14 s and 0.39 s against 0.06 s and 0.19 s (packages 1,745,164 and
// 3,428,617 B); at 1.5 GB/s 0.09 s and 0.28 s (1,872,756 and 3,562,871 B); at 5 GB/s 0.06 s
// and 0.22 s (2,047,731 and 3,679,848 B). So LZMA2 and bzip2 take the small streams, and a
// large file's streams stay zstd.
constexpr double kWriteSpeed = 5e9;
constexpr double kPerFileSeconds = 0.0005;  // a small file's open, write and close take more
// A long LZMA2 stream is compressed in independent pieces of kLzma2Piece bytes on several
// threads (each starts with a dictionary reset); a piece loses only the matches a
// dictionary's length before its start would give.
// A large file's streams compressed again with zstd at 19, on at most this many workers (each
// holds its match tables, about 25 MiB); a stream of more than this many raw bytes in jobs that
// overlap by a sixteenth of the window instead of all of it, so that it is not one job on one
// thread. On the ffmpeg executable's 26 MB of literals (as they came, at 9: 10.7 MB), 16 in
// one job took 3.7 s for 10.25 MB; 19 in jobs overlapping by an eighth on four workers 2.3 s
// for 9.67 MB, by a sixteenth on eight 1.2 s for 9.68 MB.
constexpr std::uint64_t kHighLevelUpTo = 8u << 20;
constexpr int kLongStreamOverlapLog = 5;
// The level that judges, on a sample, whether a long stream gains from a higher one.
constexpr int kLongStreamZstdLevel = 16;
constexpr unsigned kZstdRepackWorkers = 8;
constexpr std::size_t kRepackSample = 2u << 20;
// bzip2's 200 kB blocks: as small as 900 kB ones on these streams, and decoded in 1 MB.
constexpr int kBzip2Blocks = 2;

// LZMA2 settings per stream: the control stream and the differences have no byte
// alignment to exploit (numbers of one to five bytes, sparse changed bytes between zero
// runs), so no position bits, and one context bit of the previous byte; literals, mostly
// code and data, keep the usual three context bits and 4-byte position.
struct Lzma2Settings {
    unsigned lc, lp, pb;
};
constexpr Lzma2Settings kLzma2Settings[kStreamCount] = {{1, 0, 0}, {1, 0, 0}, {3, 0, 2}};

std::uint32_t dictionaryFor(std::uint64_t raw, unsigned windowLog) {
    // As the reader sizes it: no larger than the stream, at least liblzma's least.
    const std::uint64_t window = std::uint64_t{1} << windowLog;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(4096, std::min(window, raw)));
}

bool lzma2Piece(const unsigned char* in, std::size_t size, unsigned stream, std::uint32_t dictionary,
                std::vector<unsigned char>& out) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6)) return false;
    options.dict_size = dictionary;
    options.lc = kLzma2Settings[stream].lc;
    options.lp = kLzma2Settings[stream].lp;
    options.pb = kLzma2Settings[stream].pb;
    options.nice_len = 273;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Incompressible input goes in stored chunks: 3 bytes per 64 KiB, and the end mark.
    out.resize(size + size / 16384 + 64);
    std::size_t at = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, in, size, out.data(), &at, out.size()) != LZMA_OK) return false;
    out.resize(at);
    return true;
}

}  // namespace

bool packBzip2(const std::vector<unsigned char>& raw, std::vector<unsigned char>& packed) {
    if (raw.size() > 0xFFFFFFFFu - 4096) return false;
    unsigned size = static_cast<unsigned>(raw.size() + raw.size() / 100 + 1024);
    packed.resize(size);
    // const_cast: the library's input pointer is not const, but it never writes through it.
    const int ret = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &size,
                                             const_cast<char*>(reinterpret_cast<const char*>(raw.data())),
                                             static_cast<unsigned>(raw.size()), kBzip2Blocks, 0, 0);
    if (ret != BZ_OK) return false;
    packed.resize(size);
    return true;
}

bool packLzma2(const std::vector<unsigned char>& raw, unsigned stream, unsigned windowLog, unsigned threads,
               std::vector<unsigned char>& packed, std::size_t piece) {
    const std::uint32_t dictionary = dictionaryFor(raw.size(), windowLog);
    const std::size_t pieces = std::max<std::size_t>(1, (raw.size() + piece - 1) / piece);
    std::vector<std::vector<unsigned char>> out(pieces);
    std::atomic<bool> failed{false};
    parallelFor(pieces, threads, [&](std::size_t i) {
        try {
            const std::size_t start = i * piece;
            const std::size_t size = std::min(piece, raw.size() - start);
            if (!lzma2Piece(raw.data() + start, size, stream, dictionary, out[i])) failed = true;
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed) return false;
    // One stream: every piece but the last without its end mark.
    packed.clear();
    for (std::size_t i = 0; i < pieces; ++i)
        packed.insert(packed.end(), out[i].begin(), out[i].end() - (i + 1 < pieces ? 1 : 0));
    return true;
}

bool packZstd(const std::vector<unsigned char>& raw, unsigned windowLog, unsigned threads, int level,
              std::vector<unsigned char>& packed, int overlapLog) {
    StreamWriter writer;
    std::string error;
    if (!writer.beginZstd(windowLog, threads, level, error, overlapLog) || !writer.put(raw.data(), raw.size()) ||
        !writer.finish(error))
        return false;
    packed = writer.packed();
    return true;
}

namespace {

// Whether a long stream gains from zstd's higher level, judged on a sample of it: literals of
// new compressed data (a game's archives) gain nothing for seconds of work.
bool repackPays(const std::vector<unsigned char>& raw, int level) {
    if (raw.size() <= kHighLevelUpTo) return true;
    const std::size_t sample = std::min<std::size_t>(raw.size(), kRepackSample);
    std::vector<unsigned char> out(ZSTD_compressBound(sample));
    const std::size_t low = ZSTD_compress(out.data(), out.size(), raw.data(), sample, level);
    const std::size_t high = ZSTD_compress(out.data(), out.size(), raw.data(), sample, kLongStreamZstdLevel);
    if (ZSTD_isError(low) || ZSTD_isError(high)) return true;
    return high + high / 50 < low;  // at least 2 % smaller
}

}  // namespace

double decodingBudget(std::uint64_t newSize) { return static_cast<double>(newSize) / kWriteSpeed + kPerFileSeconds; }

double decodingCost(unsigned codec, std::uint64_t raw) {
    const double speed = codec == kStreamLzma2 ? kLzma2Speed : codec == kStreamBzip2 ? kBzip2Speed : kZstdSpeed;
    return static_cast<double>(raw) / speed;
}

bool chooseStreams(const StreamCandidates& in, StreamChoice& out, std::string& error) {
    const double budget = decodingBudget(in.newSize);
    double zstdCost = 0;
    for (unsigned i = 0; i < kStreamCount; ++i) zstdCost += decodingCost(kStreamZstd, in.rawSize[i]);
    // A candidate is compressed only when it could fit the budget beside zstd for the rest.
    struct Task {
        unsigned stream, codec;
        std::vector<unsigned char> packed;
        bool ok;
    };
    std::vector<Task> tasks;
    for (unsigned i = 0; i < kStreamCount; ++i) {
        const std::uint64_t raw = in.rawSize[i];
        if (raw == 0 || !in.raw[i]) continue;
        for (unsigned codec : {kStreamLzma2, kStreamBzip2})
            if (zstdCost - decodingCost(kStreamZstd, raw) + decodingCost(codec, raw) <= budget)
                tasks.push_back({i, codec, {}, false});
        // zstd as it came was of a lower level (a large file's): at a higher one too, which
        // decodes as fast; after the others, on several workers of its own.
        if (in.zstdLevel < kHighZstdLevel && repackPays(*in.raw[i], in.zstdLevel))
            tasks.push_back({i, kStreamZstd, {}, false});
    }
    // The small ones on the threads beside a long LZMA2 stream's pieces.
    const auto pack = [&](Task& task, unsigned threads) {
        try {
            if (task.codec == kStreamLzma2)
                task.ok = packLzma2(*in.raw[task.stream], task.stream, in.windowLog, threads, task.packed);
            else if (task.codec == kStreamBzip2)
                task.ok = packBzip2(*in.raw[task.stream], task.packed);
            else
                task.ok = packZstd(*in.raw[task.stream], in.windowLog, std::min(threads, kZstdRepackWorkers),
                                   kHighZstdLevel, task.packed,
                                   in.raw[task.stream]->size() <= kHighLevelUpTo ? 0 : kLongStreamOverlapLog);
        } catch (const std::bad_alloc&) {
            task.ok = false;
        }
    };
    std::atomic<std::size_t> next{0};
    const auto work = [&](unsigned lzmaThreads) {
        for (std::size_t t; (t = next++) < tasks.size();)
            if (tasks[t].codec != kStreamZstd) pack(tasks[t], lzmaThreads);
    };
    const unsigned threads = std::max(1u, in.threads);
    std::vector<std::thread> helpers;
    try {
        for (unsigned t = 1; t < threads && t < tasks.size(); ++t) helpers.emplace_back(work, 1u);
    } catch (const std::system_error&) {
    }
    work(helpers.empty() ? threads : 1u);
    for (std::thread& t : helpers) t.join();
    // The zstd ones together: each is one job of its own when its window is as long as it.
    std::vector<std::function<void()>> zstdTasks;
    for (Task& task : tasks)
        if (task.codec == kStreamZstd) zstdTasks.push_back([&pack, &task, threads] { pack(task, threads); });
    runTogether(zstdTasks);
    for (const Task& task : tasks)
        if (!task.ok) {
            error = "not enough memory to compress a delta stream";
            return false;
        }
    // Every combination: the smallest whose decoding fits (all zstd always does).
    const Task* pick[kStreamCount] = {};
    std::uint64_t best = ~std::uint64_t{0};
    std::vector<const Task*> options[kStreamCount];
    for (unsigned i = 0; i < kStreamCount; ++i) {
        options[i].push_back(nullptr);  // zstd as it came
        for (const Task& task : tasks)
            if (task.stream == i) options[i].push_back(&task);
    }
    for (const Task* c : options[kControl])
        for (const Task* d : options[kDifferences])
            for (const Task* l : options[kLiterals]) {
                const Task* chosen[kStreamCount] = {c, d, l};
                std::uint64_t size = 0;
                double cost = 0;
                bool allZstd = true;
                for (unsigned i = 0; i < kStreamCount; ++i) {
                    size += chosen[i] ? chosen[i]->packed.size() : in.zstd[i]->size();
                    const unsigned codec = chosen[i] ? chosen[i]->codec : kStreamZstd;
                    cost += decodingCost(codec, in.rawSize[i]);
                    allZstd = allZstd && codec == kStreamZstd;
                }
                if ((allZstd || cost <= budget) && size < best) {
                    best = size;
                    std::copy(chosen, chosen + kStreamCount, pick);
                }
            }
    for (unsigned i = 0; i < kStreamCount; ++i) {
        out.codec[i] = pick[i] ? pick[i]->codec : kStreamZstd;
        out.packed[i].clear();
        if (pick[i]) out.packed[i] = pick[i]->packed;
    }
    return true;
}

}  // namespace delta
