// Builds volume files in memory and loads them, so each test states its volume in a few lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VolData;

class TestVolume {
public:
    // The file format: three little-endian unsigned 16-bit dimensions, then the samples as
    // little-endian 16-bit values, x fastest.
    static std::vector<uint8_t> fileBytes(uint16_t dimX, uint16_t dimY, uint16_t dimZ,
                                          const std::vector<int16_t>& samples);

    // Writes the volume to a temporary file and loads it into volume; returns loadFile's result.
    static bool load(VolData& volume, uint16_t dimX, uint16_t dimY, uint16_t dimZ,
                     const std::vector<int16_t>& samples);

    // Deterministic pseudo-random densities 0..4095 (a fixed linear congruential sequence), for
    // volumes whose values must be irregular but repeatable.
    static std::vector<int16_t> noise(size_t count, uint32_t seed);
};
