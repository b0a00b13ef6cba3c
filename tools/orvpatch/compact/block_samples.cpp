// The gear hash and its sampling: one table lookup, shift and add per byte.
#include "compact/block_samples.h"

#include <array>

namespace block_samples {

namespace {

// Fixed pseudo-random values (splitmix64 from 0), so that a build is the same everywhere.
std::array<std::uint64_t, 256> makeGear() {
    std::array<std::uint64_t, 256> gear{};
    std::uint64_t state = 0;
    for (std::uint64_t& g : gear) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        g = z ^ (z >> 31);
    }
    return gear;
}

const std::array<std::uint64_t, 256> kGear = makeGear();

}  // namespace

Settings settingsFor(std::uint64_t totalBytes, std::uint64_t maxSamples) {
    Settings settings;
    while (settings.gapBits < 30 && (totalBytes >> settings.gapBits) > maxSamples) ++settings.gapBits;
    // A quarter of the gap: at most four times the expected samples, whatever the content.
    settings.minDistance = std::size_t{1} << (settings.gapBits - 2);
    return settings;
}

void sample(const unsigned char* data, std::size_t warm, std::size_t size, const Settings& settings, Piece& out) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < warm; ++i) h = (h << 1) + kGear[data[i]];
    const unsigned shift = 64 - settings.gapBits;
    std::uint64_t identity = 0;
    std::size_t next = warm;  // the first offset that may be sampled
    for (std::size_t i = warm; i < size; ++i) {
        h = (h << 1) + kGear[data[i]];
        identity += (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
        if ((h >> shift) == 0 && i >= next) {
            out.keys.push_back(static_cast<std::uint32_t>((h * 0x9E3779B97F4A7C15ull) >> 32));
            next = i + settings.minDistance;
        }
    }
    out.identity += identity;
}

}  // namespace block_samples
