// Writes the delta decoder fuzz target's seed inputs: payloads of the encoder for several
// kinds of change (rebuilt images among them, with labelled and scanned references), each after
// its old and new size. Usage: fuzz_delta_seeds DIR
#include <algorithm>
#include <cstdio>
#include <string>

#include "compact/delta_encoder.h"
#include "decode/delta_decoder.h"
#include "delta_test_data.h"
#include "decode/label_scan.h"
#include "format/label_format.h"
#include "image_fixtures.h"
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
        bool scan = true;
        bool labelled = true;  // labels with the map (features 3 and 4)
        unsigned feature = 0;  // the least the payload must have, when not 0
        delta_test::Bytes payload = {};  // made by hand, when not empty
    };
    const delta_test::Bytes old = pattern(20000);
    delta_test::Bytes inserted(old.begin(), old.begin() + 9000);
    const delta_test::Bytes text = delta_test::textBytes(1, 700);
    inserted.insert(inserted.end(), text.begin(), text.end());
    inserted.insert(inserted.end(), old.begin() + 9000, old.end());
    delta_test::Bytes differing = old;
    for (std::size_t i = 0; i < differing.size(); i += 61) ++differing[i];
    // Under the target's 64 KiB of old file, over the 64 KiB from which references are predicted.
    const auto pe32 = delta_test::rebuiltImage(delta_test::ImageFormat::pe32, delta_test::Rebuild::newTargets, 6, 60000);
    const auto elf64 = delta_test::rebuiltImage(delta_test::ImageFormat::elf64, delta_test::Rebuild::newTargets, 7, 60000);
    // Scanned references over the target's own old file (the generated images predict better
    // with the map): every field the scan finds in the pattern labelled, copies of 1000 bytes.
    // With a range of addresses (feature 6), every value of it in the pattern is labelled too.
    const auto scanned = [&](unsigned mode, delta::ScanRange range) {
        const delta_test::Bytes oldBytes = pattern(20000);
        delta_test::Bytes control;
        delta_test::putVarint(control, mode);
        if (range.size != 0) {
            delta_test::putVarint(control, range.low);
            delta_test::putVarint(control, range.size);
        }
        std::vector<std::uint32_t> keys[2];
        for (std::uint32_t i = 0; range.size != 0 && i + 4 <= oldBytes.size(); ++i)
            if (range.holds(le::u32(oldBytes.data() + i))) keys[delta::kAbsolute32 - 1].push_back(le::u32(oldBytes.data() + i));
        for (std::uint32_t i = 0; i + 5 <= oldBytes.size(); ++i)
            if (const unsigned kind = delta::fieldAfter(oldBytes[i], i > 0 && oldBytes[i - 1] == 0x0F, mode))
                keys[kind - 1].push_back(delta::labelKey(kind, le::u32(oldBytes.data() + i + 1), i + 1));
        for (auto& table : keys) {
            std::sort(table.begin(), table.end());
            table.erase(std::unique(table.begin(), table.end()), table.end());
            delta_test::putVarint(control, table.size());
            std::uint32_t key = 0;
            for (std::size_t i = 0; i < table.size(); ++i) {
                delta_test::putVarint(control, table[i] - key);
                delta_test::putVarint(control, i == 0 ? 14 : 0);  // every target moved on by 7
                key = table[i];
            }
        }
        delta_test::Bytes coded;
        for (std::uint32_t at = 0; at < oldBytes.size(); at += 1000) {
            delta_test::putCopy(control, delta::kCopyPredicted, 1000, 0);
            coded.push_back(0);
            delta_test::putVarint(coded, 999);
        }
        const unsigned feature = range.size != 0 ? delta::kScannedAddresses : delta::kScannedReferences;
        return delta_test::assemble(control, coded, {}, 0, delta::zstdCodecWord(15, delta::kDifferencesZstd, feature));
    };
    const Seed seeds[] = {
        {"insertion", old, inserted},
        {"differences", old, differing},
        {"new-file", {}, delta_test::textBytes(2, 3000)},
        {"random", pattern(100), delta_test::randomBytes(3, 500)},
        {"empty", pattern(10), {}},
        {"labels-pe32", pe32.first, pe32.second, true, true, delta::kLabelledReferences},
        {"labels-elf64", elf64.first, elf64.second, true, true, delta::kLabelledReferences},
        {"labels-scanned-x86", pattern(20000), pattern(20000), true, true, delta::kScannedReferences, scanned(delta::kScanX86, {})},
        {"labels-scanned-x64", pattern(20000), pattern(20000), true, true, delta::kScannedReferences, scanned(delta::kScanX64, {})},
        {"labels-addresses-x86", pattern(20000), pattern(20000), true, true, delta::kScannedAddresses,
         scanned(delta::kScanX86, {0x10000000, 0x40000000})},
        {"labels-addresses-x64", pattern(20000), pattern(20000), true, true, delta::kScannedAddresses,
         scanned(delta::kScanX64, {0x80000000u, 0x7FFFFFFFu})},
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
    const char* mixNames[] = {"mixed-bzip2-lzma2-zstd", "mixed-lzma2-bzip2-lzma2", "mixed-zstd-zstd-bzip2", "self-copies"};
    // Self-copies: 3 bytes back 3 (right behind), and 100 back 143 across the copies.
    delta_test::Bytes selfCopying = control;
    for (const std::uint64_t number : {std::uint64_t{delta::kSelfCopyEscape}, std::uint64_t{3}, std::uint64_t{3},
                                       std::uint64_t{delta::kSelfCopyEscape}, std::uint64_t{100}, std::uint64_t{143}})
        delta_test::putVarint(selfCopying, number);
    for (unsigned m = 0; m < 4; ++m) {
        const bool self = m == 3;
        const delta_test::Bytes payload = delta_test::assemble(
            self ? selfCopying : control, differences, literals, 0,
            self ? delta::perStreamCodecWord(16, mixes[0], delta::kNoFeatures) | delta::kSelfCopiesBit
                 : delta::perStreamCodecWord(16, mixes[m], delta::kNoFeatures));
        const std::uint32_t newSize = self ? 246 : 143;
        delta_test::Bytes input(8);
        le::put32(input.data(), 20000);
        le::put32(input.data() + 4, newSize);
        input.insert(input.end(), payload.begin(), payload.end());
        const std::string path = std::string(argv[1]) + "/" + mixNames[m];
        FILE* f = std::fopen(path.c_str(), "wb");
        if (payload.empty() || delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()), 20000, newSize) ||
            !f || std::fwrite(input.data(), 1, input.size(), f) != input.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    for (const Seed& seed : seeds) {
        delta_test::Bytes payload = seed.payload;
        std::string error;
        delta::EncodeOptions options;
        options.scanLabels = seed.scan;
        options.labelReferences = seed.labelled;
        if (payload.empty() && !delta::encodePayload(seed.oldContent.data(), seed.oldContent.size(), seed.newContent.data(),
                                  seed.newContent.size(), payload, error, nullptr, options)) {
            std::fprintf(stderr, "%s: %s\n", seed.name, error.c_str());
            return 1;
        }
        // A seed made by hand is a sound payload, so that the fuzzer starts from decoding it.
        const char* fault = delta::check(payload.data(), static_cast<std::uint32_t>(payload.size()),
                                         static_cast<std::uint32_t>(seed.oldContent.size()),
                                         static_cast<std::uint32_t>(seed.newContent.size()));
        if (fault) {
            std::fprintf(stderr, "%s: %s\n", seed.name, fault);
            return 1;
        }
        if (seed.oldContent.size() >= 65536 ||
            (seed.feature != 0 && (le::u32(payload.data() + 4) >> 16 & 0xFF) < seed.feature)) {
            std::fprintf(stderr, "%s: not the seed it should be (old %zu bytes, features %u)\n", seed.name,
                         seed.oldContent.size(), le::u32(payload.data() + 4) >> 16 & 0xFF);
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
