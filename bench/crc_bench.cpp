// crc_bench: CRC-32 throughput of each path beside memcpy over the same buffer.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "crc32_paths.h"

namespace {

constexpr std::size_t kBufferSize = 64u * 1024 * 1024;
constexpr int kRounds = 5;  // the best round counts: the least disturbed by the machine
constexpr int kPassesPerRound = 4;

volatile std::uint32_t g_sink;

template <typename Work>
double bestMegabytesPerSecond(Work work) {
    double best = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < kPassesPerRound; ++pass) work();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        const double rate = static_cast<double>(kBufferSize) * kPassesPerRound / seconds.count() / 1e6;
        if (rate > best) best = rate;
    }
    return best;
}

}  // namespace

int main() {
    std::vector<unsigned char> source(kBufferSize);
    std::vector<unsigned char> target(kBufferSize, 0);
    std::mt19937 generator(7);
    for (auto& b : source) b = static_cast<unsigned char>(generator());

    const double memcpyRate = bestMegabytesPerSecond([&] {
        std::memcpy(target.data(), source.data(), kBufferSize);
        g_sink = target[kBufferSize / 2];
    });
    struct Row {
        const char* name;
        Crc32Path path;
        bool available;
        double goal;  // least share of memcpy's rate, 0 when none is set
    } rows[] = {
        {"bytewise", crc32Bytewise, true, 0},
        {"sliced", crc32Sliced, true, 0.12},
        {"clmul", crc32Clmul, crc32ClmulAvailable(), 0.50},
    };

    std::printf("CRC-32 over %zu MiB, best of %d rounds of %d passes (MB = 10^6 bytes)\n",
                kBufferSize / (1024 * 1024), kRounds, kPassesPerRound);
    std::printf("%-10s %10s %10s  %s\n", "path", "MB/s", "/ memcpy", "goal");
    std::printf("%-10s %10.0f %10.3f\n", "memcpy", memcpyRate, 1.0);
    bool allMet = true;
    for (const Row& row : rows) {
        if (!row.available) {
            std::printf("%-10s %10s %10s  (the processor lacks it)\n", row.name, "-", "-");
            continue;
        }
        const double rate = bestMegabytesPerSecond(
            [&] { g_sink = row.path(0, source.data(), source.size()); });
        const double ratio = rate / memcpyRate;
        if (row.goal > 0) {
            const bool met = ratio >= row.goal;
            allMet = allMet && met;
            std::printf("%-10s %10.0f %10.3f  >= %.2f %s\n", row.name, rate, ratio, row.goal,
                        met ? "met" : "NOT MET");
        } else {
            std::printf("%-10s %10.0f %10.3f\n", row.name, rate, ratio);
        }
    }
    return allMet ? 0 : 1;
}
