// compact_file_bench: one old/new pair through the delta encoder and its decoder, for the
// per-file comparison against the general delta tools (bench/compact_file_peers.sh). Prints
// one line: payload bytes, encode and decode seconds, the codec word and each stream's packed
// and raw size; the decoded file is compared with the new one.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compact/delta_encoder.h"
#include "decode/delta_decoder.h"
#include "format/byte_source.h"
#include "format/delta_format.h"
#include "format/le_bytes.h"

namespace {

struct Mapped {
    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    bool open(const char* path) {
        const int fd = ::open(path, O_RDONLY);
        if (fd < 0) return false;
        struct stat st {};
        if (fstat(fd, &st) != 0) return false;
        size = static_cast<std::uint64_t>(st.st_size);
        if (size > 0) {
            void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) return false;
            data = static_cast<const unsigned char*>(p);
        }
        close(fd);
        return true;
    }
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The new file from the payload, its large streams decoded ahead as the engine does; false
// with a fault on stderr.
bool decodeAll(const std::vector<unsigned char>& payload, const Mapped& old, std::uint32_t newSize,
               std::vector<unsigned char>& out) {
    package::MemoryBytes bytes(payload.data(), payload.size());
    delta::Decoder decoder;
    out.assign(newSize, 0);
    if (decoder.open(bytes, 0, static_cast<std::uint32_t>(payload.size()), static_cast<std::uint32_t>(old.size),
                     newSize) != delta::Result::ok) {
        std::fprintf(stderr, "open: %s\n", decoder.fault());
        return false;
    }
    std::uint64_t at = 0;
    for (;;) {
        delta::Decoder::Instruction in{};
        bool end = false;
        if (decoder.next(in, end) != delta::Result::ok) {
            std::fprintf(stderr, "next: %s\n", decoder.fault());
            return false;
        }
        if (end) break;
        unsigned char* to = out.data() + at;
        delta::Result r = delta::Result::ok;
        if (in.op == delta::kAdd) {
            r = decoder.literals(to, in.length);
        } else {
            std::memcpy(to, old.data + in.source, in.length);
            if (in.op == delta::kCopyWithDifferences) r = decoder.addDifferences(to, in.length);
            if (in.op == delta::kCopyPredicted) r = decoder.addPredicted(to, in.length, nullptr, 0);
        }
        if (r != delta::Result::ok) {
            std::fprintf(stderr, "bytes: %s\n", decoder.fault());
            return false;
        }
        at += in.length;
    }
    if (decoder.finish() != delta::Result::ok) {
        std::fprintf(stderr, "finish: %s\n", decoder.fault());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: compact_file_bench OLD|- NEW [THREADS]\n");
        return 2;
    }
    Mapped old, fresh;
    if ((std::strcmp(argv[1], "-") != 0 && !old.open(argv[1])) || !fresh.open(argv[2])) {
        std::fprintf(stderr, "cannot read the files\n");
        return 2;
    }
    delta::EncodeOptions options;
    options.threads = argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : 0;
    // NO_PREDICT=1: without predicted references, to see what they gain.
    if (const char* off = std::getenv("NO_PREDICT")) options.predictReferences = *off != '1';
    // RUNS_APART_ABOVE=N: the size from which zero runs' numbers go to the control stream.
    if (const char* above = std::getenv("RUNS_APART_ABOVE")) options.runsApartAbove = std::stoull(above);
    std::vector<unsigned char> payload;
    std::string error;
    const auto encodeStart = std::chrono::steady_clock::now();
    if (!delta::encodePayload(old.data, old.size, fresh.data, fresh.size, payload, error, nullptr, options)) {
        std::fprintf(stderr, "encode: %s\n", error.c_str());
        return 1;
    }
    const double encodeSeconds = since(encodeStart);
    // PAYLOAD=path keeps the payload, for a look at its streams.
    if (const char* keep = std::getenv("PAYLOAD")) {
        if (FILE* out = std::fopen(keep, "wb")) {
            std::fwrite(payload.data(), 1, payload.size(), out);
            std::fclose(out);
        }
    }
    std::vector<unsigned char> decoded;
    const auto decodeStart = std::chrono::steady_clock::now();
    if (!decodeAll(payload, old, static_cast<std::uint32_t>(fresh.size), decoded)) return 1;
    const double decodeSeconds = since(decodeStart);
    if (decoded.size() != fresh.size || (fresh.size && std::memcmp(decoded.data(), fresh.data, fresh.size) != 0)) {
        std::fprintf(stderr, "decoded file differs from the new one\n");
        return 1;
    }
    std::printf("%zu %.3f %.3f %08" PRIx32, payload.size(), encodeSeconds, decodeSeconds,
                le::u32(payload.data() + delta::kDictionaryOffset));
    for (unsigned i = 0; i < delta::kStreamCount; ++i)
        std::printf(" %" PRIu32 "/%" PRIu32, le::u32(payload.data() + delta::kStreamsOffset + 8 * i),
                    le::u32(payload.data() + delta::kStreamsOffset + 8 * i + 4));
    std::printf("\n");
    return 0;
}
