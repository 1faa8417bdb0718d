// A deterministic CT-like head phantom for the demo, the tests and the benchmarks, and the writer
// of the *.dat volume format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Densities of the phantom's materials (12-bit CT-like values).
struct PhantomDensities {
    static constexpr int air = 0;
    static constexpr int skin = 1000;
    static constexpr int skull = 3000;
    static constexpr int brain = 1200;
    static constexpr int ventricle = 1050;
    static constexpr int lesion = 1900;
};

// dimX * dimY * dimZ samples, x fastest: air outside, a skin layer, a skull shell, brain with two
// ventricles and three denser lesions, edges blended over about one voxel and mild
// deterministic noise inside the head. The same sizes always give the same samples.
std::vector<int16_t> generatePhantom(int dimX, int dimY, int dimZ);

// Writes the 6-byte header (three little-endian unsigned 16-bit dimensions) and the samples as
// little-endian 16-bit values. Writes to a temporary file beside the target and renames it, so
// a failed write leaves nothing half-written. Returns false on any failure, and when the number
// of samples does not match the dimensions.
bool writeVolumeFile(const std::string& path, int dimX, int dimY, int dimZ,
                     const std::vector<int16_t>& samples);
