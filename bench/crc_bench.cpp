// crc_bench: CRC-32 throughput of each path beside memcpy over the same buffer, once over a
// buffer far larger than the caches and once over the engine's 256 KiB chunk, which stays in
// cache between the read that fills it and the CRC over it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "crc/crc32_paths.h"

namespace {

constexpr std::size_t kLargeSize = 64u * 1024 * 1024;
constexpr std::size_t kChunkSize = 256u * 1024;
constexpr int kRounds = 5;  // the best round counts: the least disturbed by the machine

volatile std::uint32_t g_sink;

// `work` goes over `size` bytes; each round runs it `passes` times.
template <typename Work>
double bestMegabytesPerSecond(std::size_t size, int passes, Work work) {
    double best = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < passes; ++pass) work();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        const double rate = static_cast<double>(size) * passes / seconds.count() / 1e6;
        if (rate > best) best = rate;
    }
    return best;
}

struct Row {
    const char* name;
    Crc32Path path;
    bool available;
    double goal;  // least share of memcpy's rate over the large buffer, 0 when none is set
};

bool measure(const char* what, std::vector<unsigned char>& source, std::vector<unsigned char>& target,
             int passes, const Row* rows, std::size_t rowCount, bool withGoals) {
    const std::size_t size = source.size();
    const double memcpyRate = bestMegabytesPerSecond(size, passes, [&] {
        std::memcpy(target.data(), source.data(), size);
        g_sink = target[size / 2];
    });
    std::printf("\nCRC-32 over %s, best of %d rounds of %d passes (MB = 10^6 bytes)\n", what, kRounds, passes);
    std::printf("%-10s %10s %10s  %s\n", "path", "MB/s", "/ memcpy", withGoals ? "goal" : "");
    std::printf("%-10s %10.0f %10.3f\n", "memcpy", memcpyRate, 1.0);
    bool allMet = true;
    for (std::size_t i = 0; i < rowCount; ++i) {
        const Row& row = rows[i];
        if (!row.available) {
            std::printf("%-10s %10s %10s  (the processor lacks it)\n", row.name, "-", "-");
            continue;
        }
        const double rate = bestMegabytesPerSecond(size, passes, [&] { g_sink = row.path(0, source.data(), size); });
        const double ratio = rate / memcpyRate;
        if (withGoals && row.goal > 0) {
            const bool met = ratio >= row.goal;
            allMet = allMet && met;
            std::printf("%-10s %10.0f %10.3f  >= %.2f %s\n", row.name, rate, ratio, row.goal, met ? "met" : "NOT MET");
        } else {
            std::printf("%-10s %10.0f %10.3f\n", row.name, rate, ratio);
        }
    }
    return allMet;
}

}  // namespace

int main() {
    std::vector<unsigned char> large(kLargeSize);
    std::mt19937 generator(7);
    for (auto& b : large) b = static_cast<unsigned char>(generator());
    std::vector<unsigned char> largeTarget(kLargeSize, 0);
    std::vector<unsigned char> chunk(large.begin(), large.begin() + kChunkSize);
    std::vector<unsigned char> chunkTarget(kChunkSize, 0);

    const Row rows[] = {
        {"bytewise", crc32Bytewise, true, 0},
        {"sliced", crc32Sliced, true, 0.12},
        {"clmul", crc32Clmul, crc32ClmulAvailable(), 0.50},
        {"vclmul", crc32Vclmul, crc32VclmulAvailable(), 0.50},
    };
    const std::size_t rowCount = sizeof rows / sizeof rows[0];
    const bool met = measure("64 MiB (beyond the caches)", large, largeTarget, 4, rows, rowCount, true);
    measure("256 KiB (one chunk, in cache)", chunk, chunkTarget, 1024, rows, rowCount, false);
    return met ? 0 : 1;
}
