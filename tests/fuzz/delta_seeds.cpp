// Writes the delta decoder fuzz target's seed inputs: payloads of the encoder for several
// kinds of change, each after its old and new size. Usage: fuzz_delta_seeds DIR
#include <cstdio>
#include <string>

#include "compact/delta_encoder.h"
#include "decode/delta_decoder.h"
#include "delta_test_data.h"
#include "format/le_bytes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_delta_seeds DIR\n");
        return 2;
    }
    // The target's old file is a fixed pattern; seeds use the same, so copies decode as made.
    const auto pattern = [](std::size_t size) {
        delta_test::Bytes b(size);
        for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(i * 131 >> 3);
        return b;
    };
    struct Seed {
        const char* name;
        delta_test::Bytes oldContent;
        delta_test::Bytes newContent;
    };
    const delta_test::Bytes old = pattern(20000);
    delta_test::Bytes inserted(old.begin(), old.begin() + 9000);
    const delta_test::Bytes text = delta_test::textBytes(1, 700);
    inserted.insert(inserted.end(), text.begin(), text.end());
    inserted.insert(inserted.end(), old.begin() + 9000, old.end());
    delta_test::Bytes differing = old;
    for (std::size_t i = 0; i < differing.size(); i += 61) ++differing[i];
    const Seed seeds[] = {
        {"insertion", old, inserted},
        {"differences", old, differing},
        {"new-file", {}, delta_test::textBytes(2, 3000)},
        {"random", pattern(100), delta_test::randomBytes(3, 500)},
        {"empty", pattern(10), {}},
    };
    // Payloads assembled by hand with each codec in each stream (codec 2), after the encoded ones.
    delta_test::Bytes control;
    delta_test::putAdd(control, 3);
    delta_test::putCopy(control, delta::kCopyWithDifferences, 40, 0);
    delta_test::putCopy(control, delta::kCopy, 100, 7);
    const delta_test::Bytes differences = {1, 0, 5, 2, 0, 31};
    const delta_test::Bytes literals = {'a', 'b', 'c'};
    const unsigned mixes[][3] = {{delta::kStreamBzip2, delta::kStreamLzma2, delta::kStreamZstd},
                                 {delta::kStreamLzma2, delta::kStreamBzip2, delta::kStreamLzma2},
                                 {delta::kStreamZstd, delta::kStreamZstd, delta::kStreamBzip2}};
    const char* mixNames[] = {"mixed-bzip2-lzma2-zstd", "mixed-lzma2-bzip2-lzma2", "mixed-zstd-zstd-bzip2"};
    for (unsigned m = 0; m < 3; ++m) {
        const delta_test::Bytes payload = delta_test::assemble(
            control, differences, literals, 0, delta::perStreamCodecWord(16, mixes[m], delta::kNoFeatures));
        delta_test::Bytes input(8);
        le::put32(input.data(), 20000);
        le::put32(input.data() + 4, 143);
        input.insert(input.end(), payload.begin(), payload.end());
        const std::string path = std::string(argv[1]) + "/" + mixNames[m];
        FILE* f = std::fopen(path.c_str(), "wb");
        if (payload.empty() || delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), 20000, 143) ||
            !f || std::fwrite(input.data(), 1, input.size(), f) != input.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    for (const Seed& seed : seeds) {
        delta_test::Bytes payload;
        std::string error;
        if (!delta::encodePayload(seed.oldContent.data(), seed.oldContent.size(), seed.newContent.data(),
                                  seed.newContent.size(), payload, error)) {
            std::fprintf(stderr, "%s: %s\n", seed.name, error.c_str());
            return 1;
        }
        delta_test::Bytes input(8);
        le::put32(input.data(), static_cast<std::uint32_t>(seed.oldContent.size()));
        le::put32(input.data() + 4, static_cast<std::uint32_t>(seed.newContent.size()));
        input.insert(input.end(), payload.begin(), payload.end());
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(input.data(), 1, input.size(), f) != input.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
