// Tiny volumes for the GL tests, built in code: a density function is written as a volume file
// into the temporary directory and loaded through the real loader.
#pragma once

#include <functional>

class VolData;

// Loads a dimX x dimY x dimZ volume whose voxel (x, y, z) holds density(x, y, z). Returns
// whether the load succeeded; the temporary file is removed again either way.
bool loadTestVolume(VolData& volume, int dimX, int dimY, int dimZ,
                    const std::function<int(int x, int y, int z)>& density);
