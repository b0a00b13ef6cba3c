// The delta payload writer: instructions, differences and literals each in their own stream
// (zstd, LZMA2 or bzip2: compact/stream_choice.h), since apart they compress far better, and
// so that an exact copy costs the reader no decompression; the segments of a large file
// matched on several threads.
#include "compact/delta_encoder.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "crc/crc32.h"
#include "format/delta_format.h"
#include "format/le_bytes.h"
#include "compact/matcher_hash.h"
#include "compact/label_plan.h"
#include "compact/parallel_work.h"
#include "compact/parse_choice.h"
#include "compact/reference_plan.h"
#include "compact/self_copies.h"
#include "compact/stream_choice.h"
#include <zstd_errors.h>

namespace delta {

namespace {

// zstd's levels as the streams come: 19 for a file up to 32 MiB; beyond, 9, which keeps up
// with the matching (the stream choice compresses a large file's streams at 19 again, whole).
// Match tables are set smaller than the levels' own, so that a large file's workers fit the
// build's memory.
constexpr int kZstdLevel = 19;
constexpr int kZstdLargeFileLevel = 9;
constexpr std::uint64_t kZstdLargeFile = 32u << 20;
// Files up to this size are matched again through their labels' numbers (two more copies of
// both and a second index).
constexpr std::uint64_t kMatchLabelledUpTo = 64u << 20;
// Files up to this size have their ways tried side by side, and the ways that most often win
// written beside them: up to 6 sets of zstd contexts at once, some 450 MiB (ffmpeg's 64 MB
// executable: 860 MiB at the build's peak); a larger one has the first way written beside its
// trials (chromium's 331 MB binary: 830 MiB).
constexpr std::uint64_t kSideBySideUpTo = 64u << 20;
constexpr std::uint64_t kFewLiterals = 8u << 20;
// The level at which the ways of writing a labelled file are compared, their streams left as
// zstd wrote them.
constexpr int kTrialLevel = 3;
constexpr int kZstdHashLog = 21;
constexpr int kZstdChainLog = 22;
constexpr int kZstdJobSize = 4 << 20;
constexpr unsigned kZstdWorkers = 4;
// The new file is matched in stretches of this size, each on its own; a match does not cross
// a boundary, which costs a few bytes per stretch.
constexpr std::uint64_t kSegment = 4u << 20;
// Files from this size on are matched whole before their bytes are written, for predicted
// references; at most this many instructions (16 bytes each) are kept, else the file is
// matched again without.
constexpr std::uint64_t kPredictedFrom = 64u << 10;
constexpr std::uint64_t kMaxFound = 8u << 20;
// Places tried for a predicted field in one copy: this many, and this many more per field found.
constexpr std::uint64_t kTriesPerCopy = 256;
constexpr std::uint64_t kTriesPerField = 16;

}  // namespace

StreamWriter::~StreamWriter() {
    if (!started_) return;
    if (codec_ == Codec::lzma2)
        lzma_end(&stream_);
    else if (codec_ == Codec::bzip2)
        BZ2_bzCompressEnd(&bzip2_);
    else
        ZSTD_freeCCtx(zstd_);
}

bool StreamWriter::beginZstd(unsigned windowLog, unsigned workers, int level, std::string& error, int overlapLog) {
    codec_ = Codec::zstd;
    zstd_ = ZSTD_createCCtx();
    if (!zstd_) {
        error = "not enough memory for the zstd encoder";
        return false;
    }
    started_ = true;
    const std::pair<ZSTD_cParameter, int> settings[] = {
        {ZSTD_c_compressionLevel, level}, {ZSTD_c_windowLog, static_cast<int>(windowLog)},
        {ZSTD_c_hashLog, kZstdHashLog},        {ZSTD_c_chainLog, kZstdChainLog},
        {ZSTD_c_nbWorkers, static_cast<int>(std::max(1u, workers))}, {ZSTD_c_jobSize, kZstdJobSize},
        {ZSTD_c_checksumFlag, 0},              {ZSTD_c_contentSizeFlag, 0},
        {ZSTD_c_overlapLog, overlapLog}};
    for (const auto& setting : settings) {
        if (ZSTD_isError(ZSTD_CCtx_setParameter(zstd_, setting.first, setting.second))) {
            // A library without threads gives other bytes; this one must have them.
            error = setting.first == ZSTD_c_nbWorkers ? "the zstd library was built without threads"
                                                      : "cannot set up the zstd encoder";
            return false;
        }
    }
    return true;
}

bool StreamWriter::beginBzip2(std::string& error) {
    codec_ = Codec::bzip2;
    // 200 kB blocks: as small as 900 kB ones on sparse differences, and their inverse
    // transform stays in the caches, so the reader decodes them faster and in less memory.
    const int ret = BZ2_bzCompressInit(&bzip2_, 2, 0, 0);
    if (ret != BZ_OK) {
        error = ret == BZ_MEM_ERROR ? "not enough memory for the bzip2 encoder" : "cannot set up the bzip2 encoder";
        return false;
    }
    started_ = true;
    return true;
}

bool StreamWriter::begin(std::uint32_t dictionary, std::uint32_t preset, std::string& error) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset)) {
        error = "the compression library has no LZMA2 preset " + std::to_string(preset);
        return false;
    }
    options.dict_size = dictionary;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret ret = lzma_raw_encoder(&stream_, filters);
    if (ret != LZMA_OK) {
        error = ret == LZMA_MEM_ERROR ? "not enough memory for the LZMA2 encoder" : "cannot set up the LZMA2 encoder";
        return false;
    }
    started_ = true;
    return true;
}

bool StreamWriter::drain(bool finishing) {
    if (keepRaw_ && kept_.size() + staged_ > kKeptUpTo) {
        // Build memory: a stream this long stays as zstd writes it.
        keepRaw_ = false;
        std::vector<unsigned char>().swap(kept_);
    }
    if (keepRaw_) {
        // Grown by doubling, but never past what may be kept: else a stream near the bound
        // would hold twice its bytes.
        if (kept_.capacity() < kept_.size() + staged_)
            kept_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(kKeptUpTo, 2 * (kept_.size() + staged_))));
        kept_.insert(kept_.end(), stage_, stage_ + staged_);
    }
    unsigned char out[65536];
    if (codec_ == Codec::zstd) {
        ZSTD_inBuffer input{stage_, staged_, 0};
        for (;;) {
            ZSTD_outBuffer output{out, sizeof out, 0};
            const std::size_t left = ZSTD_compressStream2(zstd_, &output, &input, finishing ? ZSTD_e_end : ZSTD_e_continue);
            packed_.insert(packed_.end(), out, out + output.pos);
            if (ZSTD_isError(left)) {
                fault_ = ZSTD_getErrorCode(left) == ZSTD_error_memory_allocation ? "not enough memory for the zstd encoder"
                                                                                : "the zstd encoder failed";
                return false;
            }
            if (finishing ? left == 0 : input.pos == input.size) break;
        }
        staged_ = 0;
        return true;
    }
    if (codec_ == Codec::bzip2) {
        bzip2_.next_in = reinterpret_cast<char*>(stage_);
        bzip2_.avail_in = static_cast<unsigned>(staged_);
        for (;;) {
            bzip2_.next_out = reinterpret_cast<char*>(out);
            bzip2_.avail_out = sizeof out;
            const int ret = BZ2_bzCompress(&bzip2_, finishing ? BZ_FINISH : BZ_RUN);
            packed_.insert(packed_.end(), out, out + (sizeof out - bzip2_.avail_out));
            if (ret == BZ_STREAM_END) break;
            if (ret != BZ_RUN_OK && ret != BZ_FINISH_OK) {
                fault_ = "the bzip2 encoder failed";
                return false;
            }
            if (!finishing && bzip2_.avail_in == 0) break;
        }
        staged_ = 0;
        return true;
    }
    const lzma_action action = finishing ? LZMA_FINISH : LZMA_RUN;
    stream_.next_in = stage_;
    stream_.avail_in = staged_;
    for (;;) {
        stream_.next_out = out;
        stream_.avail_out = sizeof out;
        const lzma_ret ret = lzma_code(&stream_, action);
        packed_.insert(packed_.end(), out, out + (sizeof out - stream_.avail_out));
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) {
            fault_ = ret == LZMA_MEM_ERROR ? "not enough memory for the LZMA2 encoder" : "the LZMA2 encoder failed";
            return false;
        }
        if (action == LZMA_RUN && stream_.avail_in == 0) break;
    }
    staged_ = 0;
    return true;
}

bool StreamWriter::finish(std::string& error) {
    if (fault_) {
        error = fault_;
        return false;
    }
    // An empty stream is stored as nothing at all.
    if (raw_ == 0) return true;
    if (!drain(true)) {
        error = fault_;
        return false;
    }
    // The frame is done: its match tables and workers (tens of MiB for a large file's) are let
    // go before the stream choice compresses streams again.
    if (codec_ == Codec::zstd) {
        ZSTD_freeCCtx(zstd_);
        zstd_ = nullptr;
        started_ = false;
    }
    return true;
}

void SegmentWriter::varint(std::uint64_t value) {
    while (value >= 0x80) {
        control_.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    control_.push_back(static_cast<unsigned char>(value));
}

static std::uint64_t zigzag(std::int64_t distance) {
    return distance < 0 ? (static_cast<std::uint64_t>(-(distance + 1)) << 1) | 1 : static_cast<std::uint64_t>(distance) << 1;
}

void SegmentWriter::add(const unsigned char* bytes, std::uint32_t length) {
    if (length == 0) return;
    added_ += length;
    if (recording_) return record(kAdd, 0, length);
    varint(std::uint64_t{length} << 2 | kAdd);
    literals_.insert(literals_.end(), bytes, bytes + length);
}

void SegmentWriter::copyHead(unsigned op, std::uint32_t source, std::uint32_t length) {
    varint(std::uint64_t{length} << 2 | op);
    const std::size_t at = control_.size();
    varint(zigzag(static_cast<std::int64_t>(source) - cursor_));
    if (!hasCopy_) {
        hasCopy_ = true;
        firstDistanceAt_ = at;
        firstDistanceBytes_ = control_.size() - at;
        firstSource_ = source;
    }
    cursor_ = static_cast<std::int64_t>(source) + length;
}

void SegmentWriter::copy(std::uint32_t source, std::uint32_t length) {
    if (length == 0) return;
    if (recording_) return record(kCopy, source, length);
    copyHead(kCopy, source, length);
}

void SegmentWriter::copyWithDifferences(std::uint32_t source, const unsigned char* old, const unsigned char* fresh,
                                        std::uint32_t length) {
    if (length == 0) return;
    if (recording_) return record(kCopyWithDifferences, source, length);
    differing(kCopyWithDifferences, source, old, fresh, length);
}

void SegmentWriter::differing(unsigned op, std::uint32_t source, const unsigned char* old, const unsigned char* fresh,
                              std::uint32_t length) {
    copyHead(op, source, length);
    // Differences are mostly zeros: a run of them is a 0 and its length less one.
    for (std::uint32_t at = 0; at < length;) {
        if (fresh[at] != old[at]) {
            differences_.push_back(static_cast<unsigned char>(fresh[at] - old[at]));
            ++at;
            continue;
        }
        std::uint32_t end = at + 1;
        while (end < length && fresh[end] == old[end]) ++end;
        differences_.push_back(0);
        for (std::uint32_t rest = end - at - 1;; rest >>= 7) {
            differences_.push_back(static_cast<unsigned char>(rest >= 0x80 ? (rest & 0x7F) | 0x80 : rest));
            if (rest < 0x80) break;
        }
        at = end;
    }
}

void SegmentWriter::runNumber(std::uint64_t value) {
    if (runsApart_) return varint(value);
    for (;; value >>= 7) {
        differences_.push_back(static_cast<unsigned char>(value >= 0x80 ? (value & 0x7F) | 0x80 : value));
        if (value < 0x80) break;
    }
}

void SegmentWriter::copyPredicting(std::uint32_t source, const unsigned char* old, const unsigned char* fresh,
                                   std::uint32_t length, std::uint32_t newStart, const ReferenceMap& map) {
    // Found first, so that a copy none of whose fields predicts stays a copy with differences.
    struct Field {
        std::uint32_t at;
        unsigned kind;
    };
    std::vector<Field> fields;
    std::uint32_t free = 0;  // fields start here or later
    // Tries are bounded, so that a copy whose many differences are no references costs a
    // bounded amount: the rest of such a copy is written without fields.
    std::uint64_t tries = 0;
    for (std::uint32_t at = 0; at < length && tries < kTriesPerCopy + kTriesPerField * fields.size(); ++at) {
        at += static_cast<std::uint32_t>(commonLength(old + at, fresh + at, length - at));
        if (at == length) break;
        // The first byte that differs is in the field, most often its lowest.
        for (std::uint32_t back = 0; back < 4 && back <= at; ++back) {
            const std::uint32_t start = at - back;
            if (start < free || start + 4 > length) continue;
            ++tries;
            const std::uint32_t before = le::u32(old + start);
            const std::uint32_t after = le::u32(fresh + start);
            unsigned kind = 0;
            if (map.predict(kRelative32, before, source + start, newStart + start) == after)
                kind = kRelative32;
            else if (map.predict(kAbsolute32, before, source + start, newStart + start) == after)
                kind = kAbsolute32;
            if (kind == 0) continue;
            fields.push_back({start, kind});
            free = start + 4;
            at = free - 1;
            break;
        }
    }
    if (fields.empty()) return copyWithDifferences(source, old, fresh, length);
    // The zero runs' numbers follow the instruction in the control stream, or their zeros.
    copyHead(kCopyPredicted, source, length);
    std::uint64_t zeros = 0;
    std::size_t next = 0;
    for (std::uint32_t at = 0; at < length;) {
        if (next < fields.size() && fields[next].at == at) {
            differences_.push_back(0);
            runNumber(zeros << 2 | fields[next].kind);
            zeros = 0;
            at += 4;
            ++next;
            continue;
        }
        const auto same = static_cast<std::uint32_t>(
            commonLength(old + at, fresh + at, (next < fields.size() ? fields[next].at : length) - at));
        if (same > 0) {
            zeros += same;
            at += same;
            continue;
        }
        if (zeros > 0) {
            differences_.push_back(0);
            runNumber((zeros - 1) << 2);
            zeros = 0;
        }
        differences_.push_back(static_cast<unsigned char>(fresh[at] - old[at]));
        ++at;
    }
    if (zeros > 0) {
        differences_.push_back(0);
        runNumber((zeros - 1) << 2);
    }
}

void SegmentWriter::replay(const std::vector<Found>& found, const unsigned char* old, const unsigned char* fresh,
                           const ReferenceMap* map, bool runsApart, const ScannedLabels* scanned) {
    runsApart_ = runsApart;
    if (scanned) return replayScanned(found, old, fresh, *scanned);
    for (const Found& f : found) {
        if (f.op == kAdd)
            add(fresh + f.newStart, f.length);
        else if (f.op == kCopy)
            copy(f.source, f.length);
        else if (map)
            copyPredicting(f.source, old + f.source, fresh + f.newStart, f.length, f.newStart, *map);
        else
            copyWithDifferences(f.source, old + f.source, fresh + f.newStart, f.length);
    }
}

bool PayloadWriter::referenceMap(const ReferenceMap& map, bool runsApart) {
    features_ = runsApart ? kPredictedReferencesRunsApart : kPredictedReferences;
    if (!varint(map.base) || !varint(map.ranges.size())) return false;
    std::uint64_t end = 0;
    std::int64_t shift = 0;
    for (const ReferenceRange& r : map.ranges) {
        const std::int64_t next = static_cast<std::int64_t>(r.newStart) - r.oldStart;
        if (!varint(r.oldStart - end) || !varint(r.length - 1) || !varint(zigzag(next - shift))) return false;
        shift = next;
        end = std::uint64_t{r.oldStart} + r.length;
    }
    return true;
}

bool PayloadWriter::begin(unsigned workers, int level, unsigned windowLog, std::uint64_t newSize, std::string& error) {
    workers_ = std::max(1u, workers);
    newSize_ = newSize;
    level_ = level;
    // Each worker holds its match tables (about 40 MiB); more than a few gain little on
    // streams that are mostly far shorter than the file. The instructions are fewer bytes
    // than the others: one worker serves them.
    workers = std::min(workers, kZstdWorkers);
    windowLog_ = windowLog;
    control_.keepRaw();
    differences_.keepRaw();
    literals_.keepRaw();
    return control_.beginZstd(windowLog, 1, level, error) && differences_.beginZstd(windowLog, workers, level, error) &&
           literals_.beginZstd(windowLog, workers, level, error);
}

bool PayloadWriter::varint(std::uint64_t value) {
    while (value >= 0x80) {
        if (!control_.putByte(static_cast<unsigned char>(value | 0x80))) return false;
        value >>= 7;
    }
    return control_.putByte(static_cast<unsigned char>(value));
}

bool PayloadWriter::append(const SegmentWriter& segment) {
    const std::vector<unsigned char>& control = segment.control_;
    if (!differences_.put(segment.differences_.data(), segment.differences_.size()) ||
        (!leaveOutLiterals_ && !literals_.put(segment.literals_.data(), segment.literals_.size())))
        return false;
    if (tail_) {
        std::string error;
        if (!spillLong(error)) {
            spillFault_ = error;
            return false;
        }
    }
    if (!segment.hasCopy_) return control_.put(control.data(), control.size());
    // The first copy's distance, from the end of the last copy before this segment.
    const std::size_t after = segment.firstDistanceAt_ + segment.firstDistanceBytes_;
    if (!control_.put(control.data(), segment.firstDistanceAt_) ||
        !varint(zigzag(static_cast<std::int64_t>(segment.firstSource_) - oldCursor_)) ||
        !control_.put(control.data() + after, control.size() - after))
        return false;
    oldCursor_ = segment.cursor_;
    return true;
}

bool StreamWriter::spill(std::string& error) {
    if (!spill_) {
        std::unique_ptr<SpillFile> file(new SpillFile);
        if (!file->create(error)) return false;
        spill_ = std::move(file);
    }
    if (!spill_->append(packed_.data(), packed_.size(), error)) return false;
    packed_.clear();
    return true;
}

bool PayloadWriter::spillLong(std::string& error) {
    for (StreamWriter* s : {&control_, &differences_, &literals_})
        if (!s->raw() && s->packed().size() >= kSpillFrom && !s->spill(error)) return false;
    return true;
}

// The streams from the first spilled one on, joined in its spill file, which becomes the tail.
bool PayloadWriter::joinTail(StreamWriter* const (&streams)[kStreamCount],
                             const std::vector<unsigned char>* const (&packed)[kStreamCount], std::string& error) {
    std::unique_ptr<SpillFile> tail;
    std::vector<unsigned char> piece;
    for (unsigned i = 0; i < kStreamCount; ++i) {
        std::unique_ptr<SpillFile>& spilled = streams[i]->spilled();
        if (!tail) {
            if (!spilled) continue;
            tail = std::move(spilled);
        } else if (spilled) {
            piece.resize(1u << 20);
            for (std::uint64_t at = 0; at < spilled->size(); at += piece.size()) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), spilled->size() - at));
                if (!spilled->read(at, piece.data(), n, error) || !tail->append(piece.data(), n, error)) return false;
            }
            spilled.reset();
        }
        if (!tail->append(packed[i]->data(), packed[i]->size(), error)) return false;
    }
    *tail_ = std::move(tail);
    return true;
}

bool PayloadWriter::finish(std::uint32_t newCrc, std::vector<unsigned char>& payload, std::string& error) {
    StreamWriter* const streams[kStreamCount] = {&control_, &differences_, &literals_};
    // Each stream's last job compressed at once: a small file's streams are each one job.
    std::string faults[kStreamCount];
    bool finished[kStreamCount] = {};
    const auto finishing = [&](unsigned i) {
        return [&, i] {
            try {
                finished[i] = streams[i]->finish(faults[i]);
            } catch (const std::bad_alloc&) {
                faults[i] = "not enough memory to compress a delta stream";
            }
        };
    };
    if (workers_ > 1) {
        runTogether({finishing(0), finishing(1), finishing(2)});
    } else {
        for (unsigned i = 0; i < kStreamCount; ++i) finishing(i)();
    }
    for (unsigned i = 0; i < kStreamCount; ++i)
        if (!finished[i]) {
            error = faults[i];
            return false;
        }
    StreamChoice choice;
    if (!leaveStreams_) {
        // A spilled stream has no raw bytes kept, so it stays zstd: the size given for it counts
        // the same in every combination.
        const StreamCandidates candidates{{control_.raw(), differences_.raw(), literals_.raw()},
                                          {control_.rawSize(), differences_.rawSize(), literals_.rawSize()},
                                          {&control_.packed(), &differences_.packed(), &literals_.packed()},
                                          windowLog_, newSize_, workers_, level_};
        if (!chooseStreams(candidates, choice, error)) return false;
    }
    // Payloads that are zstd throughout keep codec 1's word.
    const bool allZstd = std::all_of(choice.codec, choice.codec + kStreamCount,
                                     [](unsigned codec) { return codec == kStreamZstd; });
    const std::vector<unsigned char>* packed[kStreamCount];
    std::uint64_t packedSize[kStreamCount];
    bool spilled = false;
    // A stream compressed again at the end (another codec, or zstd at a higher level).
    for (unsigned i = 0; i < kStreamCount; ++i) {
        packed[i] = choice.packed[i].empty() ? &streams[i]->packed() : &choice.packed[i];
        packedSize[i] = choice.packed[i].empty() ? streams[i]->packedSize() : choice.packed[i].size();
        spilled = spilled || streams[i]->spilled();
    }
    payload.clear();
    payload.resize(kHeaderSize);
    le::put32(payload.data() + kCrcOffset, newCrc);
    // Self-copies have codec 2's word, whatever the streams' codecs.
    le::put32(payload.data() + kDictionaryOffset,
              selfCopies_ ? perStreamCodecWord(windowLog_, choice.codec, features_) | kSelfCopiesBit
              : allZstd   ? zstdCodecWord(windowLog_, kDifferencesZstd, features_)
                          : perStreamCodecWord(windowLog_, choice.codec, features_));
    std::uint64_t total = kHeaderSize;
    for (unsigned i = 0; i < kStreamCount; ++i) {
        total += packedSize[i];
        if (packedSize[i] > 0xFFFFFFFFu || streams[i]->rawSize() > 0xFFFFFFFFu || total > 0xFFFFFFFFu) {
            error = "the delta payload would pass 4 GiB";
            return false;
        }
        le::put32(payload.data() + kStreamsOffset + 8 * i, static_cast<std::uint32_t>(packedSize[i]));
        le::put32(payload.data() + kStreamsOffset + 8 * i + 4, static_cast<std::uint32_t>(streams[i]->rawSize()));
    }
    if (spilled) {
        for (unsigned i = 0; i < kStreamCount && !streams[i]->spilled(); ++i)
            payload.insert(payload.end(), packed[i]->begin(), packed[i]->end());
        return joinTail(streams, packed, error);
    }
    payload.reserve(static_cast<std::size_t>(total));
    for (const std::vector<unsigned char>* p : packed) payload.insert(payload.end(), p->begin(), p->end());
    return true;
}

namespace {

// Segments matched on `threads` threads, ahead of the caller, which takes them in order; only
// a few segments beyond the one being taken are held.
class SegmentPool {
public:
    using Job = std::function<std::unique_ptr<SegmentWriter>(std::size_t)>;
    // `job` makes segment i's writer, or null when out of memory.
    SegmentPool(std::size_t count, unsigned threads, Job job)
        : count_(count), window_(std::size_t{threads} + 2), done_(count_), ready_(count_, 0), job_(std::move(job)) {
        try {
            for (unsigned i = 0; i < threads && i < count_; ++i) threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
        }
    }
    ~SegmentPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    std::size_t count() const { return count_; }
    // Segment `i`'s instructions, or null when matching it failed (out of memory).
    std::unique_ptr<SegmentWriter> take(std::size_t i) {
        if (threads_.empty()) return match(i);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ready_[i] != 0; });
        std::unique_ptr<SegmentWriter> segment = std::move(done_[i]);
        taken_ = i + 1;
        lock.unlock();
        changed_.notify_all();
        return segment;
    }

private:
    std::unique_ptr<SegmentWriter> match(std::size_t i) {
        try {
            return job_(i);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void work() {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || next_ >= count_ || next_ < taken_ + window_; });
                if (stopping_ || next_ >= count_) return;
                i = next_++;
            }
            std::unique_ptr<SegmentWriter> segment = match(i);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                done_[i] = std::move(segment);
                ready_[i] = 1;
            }
            changed_.notify_all();
        }
    }

    std::size_t count_;
    std::size_t window_;
    std::vector<std::unique_ptr<SegmentWriter>> done_;
    std::vector<char> ready_;
    Job job_;
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};

}  // namespace

namespace {

// No wider window than the file: the reader allocates the window a frame declares, for each
// of its streams, for every file.
unsigned windowLogFor(std::uint64_t newSize) {
    unsigned windowLog = kMinZstdWindowLog;
    while (windowLog < kMaxZstdWindowLog && (std::uint64_t{1} << windowLog) < newSize) ++windowLog;
    return windowLog;
}

}  // namespace

bool encodeWholeCopy(std::uint64_t size, std::uint32_t crc, std::vector<unsigned char>& payload, std::string& error) {
    payload.clear();
    if (size == 0 || size > 0xFFFFFFFFu) {
        error = "a copy of a whole file holds 1 to 4294967295 bytes";
        return false;
    }
    SegmentWriter segment;
    segment.copy(0, static_cast<std::uint32_t>(size));
    PayloadWriter writer;
    if (!writer.begin(1, kZstdLevel, windowLogFor(size), size, error)) return false;
    if (!writer.append(segment)) {
        error = writer.fault();
        return false;
    }
    return writer.finish(crc, payload, error);
}

bool encodePayload(const unsigned char* old, std::uint64_t oldSize, const unsigned char* fresh,
                   std::uint64_t newSize, std::vector<unsigned char>& payload, std::string& error,
                   std::atomic<std::uint64_t>* progress, const EncodeOptions& options) {
    payload.clear();
    if (options.tail) options.tail->reset();
    if (oldSize > 0xFFFFFFFFu || newSize > 0xFFFFFFFFu) {
        error = "a delta entry holds files of at most 4294967295 bytes";
        return false;
    }
    unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    OldIndex index;
    if (!index.build(old, oldSize, options.indexBits)) {
        error = "not enough memory to index the old file";
        return false;
    }
    // A large file's streams come at a lower level, which keeps up with the matching; the
    // stream choice compresses them again whole.
    const bool large = newSize > kZstdLargeFile;
    const std::size_t segments = static_cast<std::size_t>((newSize + kSegment - 1) / kSegment);
    // Each segment's parse, the cheaper of the matcher's two (compact/parse_choice.h).
    const unsigned parseThreads = parseThreadsFor(segments, threads);
    const auto range = [&](std::size_t i, bool recording) {
        return matchCheapest(index, fresh, i * kSegment, std::min(newSize, (i + 1) * kSegment), recording, progress,
                             parseThreads);
    };
    // One thread takes the segments in order; with one in all it matches them itself.
    const unsigned workers = threads > 1 ? threads : 0;
    std::vector<std::vector<Found>> found;
    ReferenceMap map;
    LabelTable labels;
    bool predicting = false;
    bool mapPays = false;  // predicting without labels
    ScannedLabels scanned;
    bool scanning = false;
    std::vector<std::vector<Found>> labelledFound;
    ScannedLabels labelledScanned;
    bool matchedLabelled = false;
    // Feature 6 over either matching: the scan takes the image's addresses too.
    ScannedLabels addressed;
    ScannedLabels labelledAddressed;
    // The zero runs' numbers apart from the difference bytes compress better with zstd (250 MB
    // executable: 15.8 MB to 13.0 MB), among them better with bzip2, which is tried up to
    // kZstdLargeFile (9 MiB executable: 147 KiB among them, 156 KiB apart).
    const bool runsApart = newSize > options.runsApartAbove;
    if (options.predictReferences && oldSize > 0 && newSize >= kPredictedFrom) {
        // Matched whole first, the instructions kept: a copy's references may aim anywhere.
        SegmentPool pool(segments, workers, [&](std::size_t i) { return range(i, true); });
        found.resize(segments);
        std::uint64_t kept = 0;
        for (std::size_t i = 0; i < segments && kept <= kMaxFound; ++i) {
            const std::unique_ptr<SegmentWriter> segment = pool.take(i);
            if (!segment) {
                error = "not enough memory to match the file against its old version";
                return false;
            }
            found[i].swap(segment->found());
            kept += found[i].size();
        }
        // Too many to keep: matched again, segment by segment, without predictions.
        if (kept > kMaxFound) {
            found.clear();
            found.shrink_to_fit();
        } else {
            // Every way below replays kept instructions: the index (256 MiB for a 331 MB file)
            // is not held through the second matching, the trials and the writing.
            index = OldIndex();
            predicting = planReferences(found, old, oldSize, fresh, map);
            mapPays = predicting;
            scanning = options.scanLabels && planScannedLabels(found, old, oldSize, fresh, newSize, scanned, false, threads);
            if (scanning && !planScannedLabels(found, old, oldSize, fresh, newSize, addressed, true, threads))
                addressed = ScannedLabels();
            // Matched again through the labels' numbers, where both files fit the build's memory twice.
            matchedLabelled = scanning && oldSize <= kMatchLabelledUpTo && newSize <= kMatchLabelledUpTo &&
                              matchLabelled(old, oldSize, fresh, newSize, scanned, options.indexBits, threads, kSegment,
                                            labelledFound, labelledScanned, &labelledAddressed);
            if (options.labelReferences &&
                planLabels(found, old, oldSize, fresh, newSize, predicting ? &map : nullptr, labels, threads)) {
                if (!predicting) {
                    map.ranges.clear();
                    map.index();
                }
                map.labels = &labels;
                predicting = true;
            }
        }
    }
    const std::uint64_t giveUpAbove = options.giveUpAboveLater ? options.giveUpAboveLater() : options.giveUpAbove;
    const std::uint32_t newCrc = Crc32(fresh, static_cast<std::uint32_t>(newSize));
    // The payload with the map (and its labels) or the scanned labels when given, from
    // `instructions` (matched again when empty); left empty once it passes `limit`. With
    // `keepFound` the instructions stay for another way. A trial's streams stay as zstd wrote
    // them, its literals left out when `literals` is false (another way of the same
    // instructions has them). `pool`: the threads that replay its segments.
    bool sideBySide = false;  // the ways' trials run at once
    bool besideOthers = false;  // the trials run beside other writing
    struct Written {
        std::vector<unsigned char> payload;
        std::unique_ptr<SpillFile> tail;  // the rest of the payload, with options.tail
        std::uint64_t literals = 0;  // a trial's packed literals
        bool ok = false;
        std::string error;
    };
    const auto write = [&](const ReferenceMap* with, const ScannedLabels* scan,
                           std::vector<std::vector<Found>>& instructions, std::uint64_t limit, Written& out,
                           bool keepFound, bool trial, bool literals, unsigned pool) {
        const auto fail = [&](const char* fault) {
            out.error = fault;
            return false;
        };
        out.payload.clear();
        PayloadWriter writer;
        const int level = trial ? kTrialLevel : large ? kZstdLargeFileLevel : kZstdLevel;
        // Beside other writing, a trial's streams take one zstd worker each.
        if (!writer.begin(trial && besideOthers ? 1 : threads, level, windowLogFor(newSize), newSize, out.error)) return false;
        if (trial) writer.leaveStreamsAsWritten();
        if (!literals) writer.leaveOutLiterals();
        if (!trial && options.tail) writer.spillTo(&out.tail);
        if (scan && !writer.scannedLabels(*scan)) return fail(writer.fault());
        if (with && (!writer.referenceMap(*with, runsApart) || (with->labels && !writer.labelTables(*with->labels))))
            return fail(writer.fault());
        SegmentPool segmentsAhead(segments, pool > 1 ? pool : 0, [&](std::size_t i) {
            if (instructions.empty()) return range(i, false);
            std::unique_ptr<SegmentWriter> segment(new SegmentWriter);
            segment->replay(instructions[i], old, fresh, with, runsApart, scan);
            return segment;
        });
        for (std::size_t i = 0; i < segments; ++i) {
            const std::unique_ptr<SegmentWriter> segment = segmentsAhead.take(i);
            if (!segment) return fail("not enough memory to match the file against its old version");
            if (!keepFound && !instructions.empty()) std::vector<Found>().swap(instructions[i]);
            if (!writer.append(*segment)) return fail(writer.fault());
            if (writer.packedSoFar() > limit) return true;
        }
        // Matched here (no instructions kept, so this is the only way written): the index is
        // not needed for the codec choice, which compresses streams again.
        if (instructions.empty()) index = OldIndex();
        if (!writer.finish(newCrc, out.payload, out.error)) return false;
        out.literals = writer.packedLiterals();
        if (out.payload.size() + (out.tail ? out.tail->size() : 0) > limit) {
            out.payload.clear();
            out.tail.reset();
        }
        return true;
    };
    // The ways planned: scanned references (with the image's addresses, then without) over the
    // second matching and over the first, labels with the map, and the map (or none) alone.
    struct Way {
        const ReferenceMap* map;
        const ScannedLabels* scan;
        std::vector<std::vector<Found>>* found;
    };
    std::vector<Way> ways;
    ReferenceMap plain = map;
    plain.labels = nullptr;
    if (matchedLabelled && labelledAddressed.mode != 0) ways.push_back({nullptr, &labelledAddressed, &labelledFound});
    if (matchedLabelled) ways.push_back({nullptr, &labelledScanned, &labelledFound});
    if (addressed.mode != 0) ways.push_back({nullptr, &addressed, &found});
    if (scanning) ways.push_back({nullptr, &scanned, &found});
    if (map.labels) ways.push_back({&map, nullptr, &found});
    ways.push_back({map.labels ? (mapPays ? &plain : nullptr) : predicting ? &map : nullptr, nullptr, &found});
    const auto finish = [&](Written& written) {
        if (!written.ok) {
            error = written.error;
            return false;
        }
        payload.swap(written.payload);
        if (options.tail) *options.tail = std::move(written.tail);
        return true;
    };
    if (ways.size() == 1 || !options.compareWays) {
        const auto writeFirst = [&] {
            Written written;
            written.ok = write(ways[0].map, ways[0].scan, *ways[0].found, giveUpAbove, written, false, false, true, workers);
            return finish(written);
        };
        if (!writeFirst()) return false;
        // A new file's far repeats as self-copies (compact/self_copies.h), where that is smaller.
        if (oldSize == 0 && options.selfCopies)
            return preferSelfCopies(fresh, newSize, threads, large ? kZstdLargeFileLevel : kZstdLevel, newCrc, giveUpAbove,
                                    payload, options.tail, writeFirst, error);
        return true;
    }
    // Labels that do not pay would make the file larger: with more than one way, each is tried
    // at a fast level and the smallest written (a trial costs about a tenth of the writing).
    // The trials run side by side, and beside them the ways that most often win are written in
    // full: the writing, not the trials, takes the time.
    // One file of a build at a time writes its ways side by side or beside its trials, so that
    // the build's memory holds one file's extra writers whatever the number of files encoded at
    // once; and none with one thread (files encoded beside it have the others).
    static std::mutex sideBySideSlot;
    std::unique_lock<std::mutex> slot(sideBySideSlot, std::defer_lock);
    if (threads > 1 && (!options.sideBySide || options.sideBySide())) slot.try_lock();
    sideBySide = newSize <= kSideBySideUpTo && slot.owns_lock();
    std::vector<Written> trials(ways.size());
    // The literals are the instructions' own, whatever the way: compressed in one trial of each set.
    std::vector<std::size_t> literalsOf(ways.size());
    for (std::size_t i = 0; i < ways.size(); ++i) {
        literalsOf[i] = i;
        for (std::size_t j = 0; j < i; ++j)
            if (ways[j].found == ways[i].found) {
                literalsOf[i] = j;
                break;
            }
    }
    // Written in full beside the trials: the first way of each set of instructions (on the
    // corpus's executables, the first or the second way won every time), the first alone for a
    // file too large for side by side. A large file's second one only when its literals are
    // few: its zstd workers for long streams would pass the build's memory (ffmpeg's 64 MB
    // executable: 1,062 MiB).
    const auto fewLiterals = [](const std::vector<std::vector<Found>>& instructions) {
        std::uint64_t bytes = 0;
        for (const auto& segment : instructions)
            for (const Found& f : segment) bytes += f.op == kAdd ? f.length : 0;
        return bytes <= kFewLiterals;
    };
    std::vector<std::size_t> guesses;
    const std::size_t guessesAtMost = sideBySide ? 2 : slot.owns_lock() ? 1 : 0;
    const auto addresses = [&](std::size_t i) { return ways[i].scan && ways[i].scan->range.size != 0; };
    for (std::size_t i = 0; i < ways.size() && guesses.size() < guessesAtMost; ++i) {
        if (literalsOf[i] != i) continue;
        // A large file's scan of addresses seldom spares what its slower decoding costs (the
        // rule below; ffmpeg's executables keep the plain scan): its set's way without them is
        // the likelier.
        std::size_t guess = i;
        if (large && addresses(i))
            for (std::size_t j = i + 1; j < ways.size(); ++j)
                if (literalsOf[j] == i && !addresses(j)) {
                    guess = j;
                    break;
                }
        if (guesses.empty() || !large || fewLiterals(*ways[guess].found)) guesses.push_back(guess);
    }
    std::vector<Written> guessed(guesses.size());
    besideOthers = sideBySide || !guesses.empty();
    const unsigned pool =
        sideBySide ? std::max(1u, threads / static_cast<unsigned>(ways.size() + guesses.size())) : workers;
    std::vector<std::function<void()>> tasks;
    // On threads of their own, so no exception may leave them.
    const auto guarded = [](Written& out, const std::function<bool()>& writing) {
        try {
            out.ok = writing();
        } catch (const std::bad_alloc&) {
            out.ok = false;
            out.error = "not enough memory to compress the file";
        }
    };
    for (std::size_t g = 0; g < guesses.size(); ++g)
        tasks.push_back([&, g] {
            const Way& way = ways[guesses[g]];
            guarded(guessed[g], [&] {
                return write(way.map, way.scan, *way.found, giveUpAbove, guessed[g], true, false, true, pool);
            });
        });
    for (std::size_t i = 0; i < ways.size(); ++i)
        tasks.push_back([&, i] {
            guarded(trials[i], [&] {
                return write(ways[i].map, ways[i].scan, *ways[i].found, ~std::uint64_t{0}, trials[i], true, true,
                             literalsOf[i] == i, pool);
            });
        });
    if (sideBySide) {
        runTogether(tasks);
    } else if (guesses.empty()) {
        for (const std::function<void()>& task : tasks) task();
    } else {
        // A larger file's trials hold too much memory to run together: one by one, beside the
        // first way's writing.
        runTogether({tasks[0], [&] {
                         for (std::size_t i = guesses.size(); i < tasks.size(); ++i) tasks[i]();
                     }});
    }
    // The scan that takes addresses decodes slower (ffmpeg's 49 MB executable: 0.07 s to 0.09 s
    // in memory): it is written only where it spares at least 1 / kAddressesPayAbove of the
    // smallest way without it (on that executable it spared 0.07 %, on the others 0.5 % to 13 %).
    constexpr std::uint64_t kAddressesPayAbove = 400;
    std::size_t chosen = 0;
    std::size_t chosenPlain = 0;
    std::uint64_t smallest = ~std::uint64_t{0};
    std::uint64_t smallestPlain = ~std::uint64_t{0};
    for (std::size_t i = 0; i < ways.size(); ++i) {
        if (!trials[i].ok) return finish(trials[i]);
        const std::uint64_t size = trials[i].payload.size() + (literalsOf[i] != i ? trials[literalsOf[i]].literals : 0);
        if (size < smallest) {
            smallest = size;
            chosen = i;
        }
        if ((!ways[i].scan || ways[i].scan->range.size == 0) && size < smallestPlain) {
            smallestPlain = size;
            chosenPlain = i;
        }
    }
    if (ways[chosen].scan && ways[chosen].scan->range.size != 0 &&
        (smallestPlain - smallest) * kAddressesPayAbove < smallestPlain)
        chosen = chosenPlain;
    for (std::size_t g = 0; g < guesses.size(); ++g)
        if (guesses[g] == chosen) return finish(guessed[g]);
    guessed.clear();
    trials.clear();
    Written written;
    written.ok = write(ways[chosen].map, ways[chosen].scan, *ways[chosen].found, giveUpAbove, written, false, false,
                       true, workers);
    return finish(written);
}

}  // namespace delta
