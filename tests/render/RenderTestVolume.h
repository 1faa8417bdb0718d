// Volumes for the ray-caster tests, built in code, written as *.dat files and loaded through
// the real loader, so the gradients and the grey ramp are those of a real load.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class VolData;

class RenderTestVolume {
public:
    // Loads the samples (x fastest); fails the calling test when the load fails.
    static std::unique_ptr<VolData> load(int dimX, int dimY, int dimZ,
                                         const std::vector<int16_t>& samples);
    // The same into a volume that may hold another already.
    static void reload(VolData& volume, int dimX, int dimY, int dimZ,
                       const std::vector<int16_t>& samples);
    // Every voxel of layer z has density layers[z]: densities change along z only, so inside
    // the x and y faces every gradient is (0, 0, +-1) or zero.
    static std::unique_ptr<VolData> layered(int dimX, int dimY, const std::vector<int16_t>& layers);
    // The demo head phantom.
    static std::unique_ptr<VolData> phantom(int dimX, int dimY, int dimZ);
};
