// The stress driver's random numbers: SplitMix64, seeded from (run seed, event number, stream),
// so that every event draws the same numbers whatever happened before it and whichever events
// were left out. No standard distribution is used: their results differ between libraries.
#pragma once

#include <cstdint>
#include <vector>

class StressRandom {
public:
    StressRandom(uint64_t seed, uint64_t event, uint64_t stream)
        : state(mix(mix(seed ^ 0x7E55A2u) ^ (event * 0x9E3779B97F4A7C15ull)) ^
                (stream * 0xC2B2AE3D27D4EB4Full)) {}

    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        return mix(z);
    }
    // Uniform in [0, n); 0 for n <= 0. The tiny modulo bias does not matter here.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // Uniform in [lo, hi] (inclusive); lo when hi < lo.
    int between(int lo, int hi) { return hi < lo ? lo : lo + below(hi - lo + 1); }
    // True with probability percent / 100.
    bool chance(int percent) { return below(100) < percent; }
    // An index drawn with the given weights (all zero: 0).
    int weighted(const std::vector<int>& weights) {
        int total = 0;
        for (int w : weights) total += w;
        int r = below(total);
        for (size_t i = 0; i < weights.size(); ++i) {
            if (r < weights[i]) return static_cast<int>(i);
            r -= weights[i];
        }
        return 0;
    }

private:
    static uint64_t mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t state;
};
