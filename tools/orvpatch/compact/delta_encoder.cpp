// The delta payload writer: instructions, differences and literals each in their own stream
// (LZMA2, bzip2, LZMA2), since apart they compress far better, and so that an exact copy
// costs the reader no decompression.
#include "compact/delta_encoder.h"

#include <algorithm>

#include "crc/crc32.h"
#include "format/delta_format.h"
#include "format/le_bytes.h"
#include "compact/matcher_hash.h"

namespace delta {

namespace {

// LZMA2 preset for instructions and literals; the dictionary is set apart (bounded by what
// the installer allows). Differences, sparse values in long zero runs, go to bzip2, which
// compresses them smaller than LZMA2 does and many times faster.
constexpr std::uint32_t kPreset = 6;

}  // namespace

StreamWriter::~StreamWriter() {
    if (!started_) return;
    if (codec_ == Codec::lzma2)
        lzma_end(&stream_);
    else
        BZ2_bzCompressEnd(&bzip2_);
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
    unsigned char out[65536];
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
    return true;
}

bool PayloadWriter::begin(std::uint64_t newSize, std::string& error) {
    const std::uint64_t rounded = (newSize + kMinDictionary - 1) / kMinDictionary * kMinDictionary;
    dictionary_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(rounded, kMinDictionary), kMaxDictionary));
    return control_.begin(dictionary_, kPreset, error) && differences_.beginBzip2(error) &&
           literals_.begin(dictionary_, kPreset, error);
}

bool PayloadWriter::varint(std::uint64_t value) {
    while (value >= 0x80) {
        if (!control_.putByte(static_cast<unsigned char>(value | 0x80))) return false;
        value >>= 7;
    }
    return control_.putByte(static_cast<unsigned char>(value));
}

bool PayloadWriter::instruction(unsigned op, std::uint32_t length) {
    return varint(std::uint64_t{length} << 2 | op);
}

bool PayloadWriter::add(const unsigned char* bytes, std::uint32_t length) {
    if (length == 0) return true;
    return instruction(kAdd, length) && literals_.put(bytes, length);
}

bool PayloadWriter::copyHead(unsigned op, std::uint32_t source, std::uint32_t length) {
    const std::int64_t distance = static_cast<std::int64_t>(source) - oldCursor_;
    const std::uint64_t zigzag = distance < 0 ? (static_cast<std::uint64_t>(-(distance + 1)) << 1) | 1
                                              : static_cast<std::uint64_t>(distance) << 1;
    oldCursor_ = static_cast<std::int64_t>(source) + length;
    return instruction(op, length) && varint(zigzag);
}

bool PayloadWriter::copy(std::uint32_t source, std::uint32_t length) {
    return length == 0 || copyHead(kCopy, source, length);
}

bool PayloadWriter::copyWithDifferences(std::uint32_t source, const unsigned char* old, const unsigned char* fresh,
                                        std::uint32_t length) {
    if (length == 0) return true;
    if (!copyHead(kCopyWithDifferences, source, length)) return false;
    // Differences are mostly zeros: a run of them is a 0 and its length less one.
    unsigned char piece[4096 + 16];
    std::size_t filled = 0;
    for (std::uint32_t at = 0; at < length;) {
        if (fresh[at] != old[at]) {
            piece[filled++] = static_cast<unsigned char>(fresh[at] - old[at]);
            ++at;
        } else {
            std::uint32_t end = at + 1;
            while (end < length && fresh[end] == old[end]) ++end;
            piece[filled++] = 0;
            for (std::uint32_t rest = end - at - 1;; rest >>= 7) {
                piece[filled++] = static_cast<unsigned char>(rest >= 0x80 ? (rest & 0x7F) | 0x80 : rest);
                if (rest < 0x80) break;
            }
            at = end;
        }
        if (filled >= 4096) {
            if (!differences_.put(piece, filled)) return false;
            filled = 0;
        }
    }
    return differences_.put(piece, filled);
}

bool PayloadWriter::finish(std::uint32_t newCrc, std::vector<unsigned char>& payload, std::string& error) {
    StreamWriter* streams[kStreamCount] = {&control_, &differences_, &literals_};
    for (StreamWriter* s : streams)
        if (!s->finish(error)) return false;
    payload.clear();
    payload.resize(kHeaderSize);
    le::put32(payload.data() + kCrcOffset, newCrc);
    le::put32(payload.data() + kDictionaryOffset, dictionary_);
    std::uint64_t total = kHeaderSize;
    for (unsigned i = 0; i < kStreamCount; ++i) {
        total += streams[i]->packed().size();
        if (streams[i]->packed().size() > 0xFFFFFFFFu || streams[i]->rawSize() > 0xFFFFFFFFu || total > 0xFFFFFFFFu) {
            error = "the delta payload would pass 4 GiB";
            return false;
        }
        le::put32(payload.data() + kStreamsOffset + 8 * i, static_cast<std::uint32_t>(streams[i]->packed().size()));
        le::put32(payload.data() + kStreamsOffset + 8 * i + 4, static_cast<std::uint32_t>(streams[i]->rawSize()));
    }
    payload.reserve(static_cast<std::size_t>(total));
    for (StreamWriter* s : streams) payload.insert(payload.end(), s->packed().begin(), s->packed().end());
    return true;
}

bool encodePayload(const unsigned char* old, std::uint64_t oldSize, const unsigned char* fresh,
                   std::uint64_t newSize, std::vector<unsigned char>& payload, std::string& error,
                   std::atomic<std::uint64_t>* progress) {
    if (oldSize > 0xFFFFFFFFu || newSize > 0xFFFFFFFFu) {
        error = "a delta entry holds files of at most 4294967295 bytes";
        return false;
    }
    PayloadWriter writer;
    if (!writer.begin(newSize, error)) return false;
    if (!matchInto(old, oldSize, fresh, newSize, writer, progress)) {
        error = writer.fault() ? writer.fault() : "not enough memory to match the file against its old version";
        return false;
    }
    return writer.finish(Crc32(fresh, static_cast<std::uint32_t>(newSize)), payload, error);
}

}  // namespace delta
