// What happens between reading a scan and writing the .dat: resampling to cubic voxels,
// block averaging, and mapping the real values onto the densities 0..4095.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ImportedVolume.h"

// Largest side a .dat file can hold (its dimensions are read as signed 16-bit values).
constexpr int64_t kMaxSide = 32767;
constexpr int kMaxOutputDensity = 4095;

// Trilinear resampling to the smallest of the three spacings; the first and last voxel
// centres along each axis are kept. Throws ImportError when a spacing is unknown or the
// result would have a side above kMaxSide.
ImportedVolume resampleIsotropic(const ImportedVolume& volume, ProgressSink* progress);

// Averages blocks of fx x fy x fz voxels (NaN samples left out of the average); blocks at the
// far edges hold what is left. Spacing grows by the factors.
ImportedVolume binBlocks(const ImportedVolume& volume, int64_t fx, int64_t fy, int64_t fz);

struct Mapping {
    enum class Kind { Ct, Clamp, Window, Percentile };
    Kind kind = Kind::Percentile;
    double low = 0.5;    // window: LO; percentile: P_LO
    double high = 99.5;  // window: HI; percentile: P_HI

    // "ct", "clamp", "window:LO:HI", "percentile:P_LO:P_HI"; nullopt (with a reason) otherwise.
    static std::optional<Mapping> parse(const std::string& text, std::string* error);
    std::string describe() const;
};

struct MappingResult {
    std::vector<uint16_t> densities;
    // The value range mapped onto 0..4095 (for ct: -1024..3071, for clamp: 0..4095).
    double windowLow = 0.0;
    double windowHigh = 0.0;
    // Finite sample range of the input; both NaN when it holds no finite value.
    double minimum = 0.0;
    double maximum = 0.0;
    uint64_t clamped = 0;  // samples below or above the window (infinities included)
    uint64_t nans = 0;     // NaN samples, which become 0
    uint64_t positiveInfinities = 0;  // become 4095 (counted in clamped too)
    uint64_t negativeInfinities = 0;  // become 0 (counted in clamped too)
};

MappingResult mapToDensities(const ImportedVolume& volume, const Mapping& mapping);

// Value at percentile p (0..100) of the finite samples, nearest rank; NaN when there are none.
// Found by a radix selection over the values' bits: no copy of the samples is made.
double percentileOf(const std::vector<float>& values, double p);
