// One rank's part of a volume: the z-layers of its slab plus the ghost layers that trilinear
// sampling and the gradient's central differences read beyond the slab, read straight from the
// volume file at their offset. The sampling arithmetic is the loader's and the ray caster's,
// operation for operation, so a sample here is bit for bit the sample of the whole volume.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GridSampling.h"
#include "TransferEntry.h"
#include "Vector3.h"

// The split of dimZ layers into ranks slabs, as even as possible (sizes differ by at most one).
struct SlabLayout {
    int dimZ = 0;
    int ranks = 1;

    // Every slab needs at least this many layers: a rank's ghost layers (up to two beyond its
    // slab) then come from its direct neighbours only and never outweigh its own data.
    static constexpr int kMinLayers = 2;

    int begin(int rank) const { return int(int64_t(dimZ) * rank / ranks); }
    int end(int rank) const { return begin(rank + 1); }
    bool thickEnough() const { return dimZ / ranks >= kMinLayers; }
    // The rank whose slab holds layer z; layers below 0 count as layer 0, layers from dimZ on
    // as the last layer.
    int owner(int z) const;
};

// What a rank reads besides its slab.
enum class SlabNeeds {
    Densities,           // nearest samples only (maximum intensity, nearest)
    TrilinearDensities,  // one layer beyond the slab for the trilinear cell
    Gradients,           // nearest samples and gradients (one sample layer each side)
    TrilinearGradients,  // trilinear samples and gradients (two sample layers ahead)
};

class SlabVolume {
public:
    // The header alone: dimensions, checked as the loader checks them. On failure false with
    // the message the single-process renderer gives for the same file.
    bool readHeader(const std::string& path, std::string& error);

    // Reads the layers of slab `rank` of `ranks` and its ghosts, clamps the densities to
    // 0..4095, counts the slab's own layers into the histogram counts and computes the
    // gradients the needs ask for. Call after readHeader; the layout must be thick enough.
    bool readSlab(int rank, int ranks, SlabNeeds needs, std::string& error);

    int dimX = 0, dimY = 0, dimZ = 0;
    // Own layers [slabBegin, slabEnd); samples held for [sampleBegin, sampleEnd), gradients for
    // [gradientBegin, gradientEnd) (empty when not asked for).
    int slabBegin = 0, slabEnd = 0;
    int sampleBegin = 0, sampleEnd = 0;
    int gradientBegin = 0, gradientEnd = 0;
    // Density counts of the own layers (not the ghosts) and how many of their samples lay
    // outside 0..4095 in the file.
    std::vector<uint64_t> counts = std::vector<uint64_t>(kDensityCount, 0);
    uint64_t clamped = 0;

    size_t heldBytes() const { return samples.size() * 2 + gradients.size() * 4; }

    // Sampling at a position the caller owns (see DistRayCaster): global bounds tests, local
    // indices. -1 where there is no sample.
    int voxel(float px, float py, float pz) const {
        const int x = int(px), y = int(py), z = int(pz);
        if (x >= 0 && x < dimX && y >= 0 && y < dimY && z >= 0 && z < dimZ) {
            return samples[sampleIndex(x, y, z)];
        }
        return -1;
    }
    bool inTrilinearRange(float x, float y, float z) const {
        return grid::inTrilinearRange(dimX, dimY, dimZ, x, y, z);
    }
    // Inline: the march calls these once per sample.
    int densityTrilinear(float x, float y, float z) const {
        if (!inTrilinearRange(x, y, z)) return -1;
        const size_t sy = size_t(dimX), sz = size_t(dimX) * size_t(dimY);
        return grid::blendTrilinear(samples.data() + sampleIndex(int(x), int(y), int(z)), sy, sz,
                                    x, y, z);
    }
    // The trilinear density where some voxel of the cell lies above limit; -1 where none does
    // (an interpolated density cannot exceed its largest voxel) or outside the cells.
    int densityTrilinearAbove(float x, float y, float z, int limit) const {
        if (!inTrilinearRange(x, y, z)) return -1;
        const int16_t* v = samples.data() + sampleIndex(int(x), int(y), int(z));
        const size_t sy = size_t(dimX), sz = size_t(dimX) * size_t(dimY);
        const int m =
            std::max({v[0], v[1], v[sy], v[1 + sy], v[sz], v[1 + sz], v[sy + sz], v[1 + sy + sz]});
        if (m <= limit) return -1;
        return grid::blendTrilinear(v, sy, sz, x, y, z);
    }
    // The held samples from layer sampleBegin on and gradients from gradientBegin on, x fastest.
    const int16_t* sampleData() const { return samples.data(); }
    const float* gradientData() const { return gradients.data(); }
    // The held samples of row y of layer z (sampleBegin <= z < sampleEnd), x fastest.
    const int16_t* sampleRow(int y, int z) const { return samples.data() + sampleIndex(0, y, z); }
    Vector3 gradient(int x, int y, int z) const {
        const float* g = gradients.data() + 3 * gradientIndex(x, y, z);
        return {g[0], g[1], g[2]};
    }
    Vector3 gradientTrilinear(float x, float y, float z) const {
        return grid::gradientTrilinear(
            x, y, z, [this](int gx, int gy, int gz) { return gradient(gx, gy, gz); });
    }
    // Whether the gradients the trilinear gradient at z reads (cell layers int(z), int(z) + 1)
    // are held here.
    bool holdsGradientCell(float z) const {
        const int iz = int(z);
        return iz >= gradientBegin && iz + 1 < gradientEnd;
    }

private:
    // Closes the descriptor on every way out.
    struct FileDescriptor {
        int fd = -1;
        ~FileDescriptor();
    };
    // Opens the volume file without waiting; false with the message unless it is a regular file.
    bool openRegular(FileDescriptor& file, uint64_t& size, std::string& error) const;

    std::string path;
    size_t sampleIndex(int x, int y, int z) const {
        return size_t(x) + size_t(dimX) * (size_t(y) + size_t(dimY) * size_t(z - sampleBegin));
    }
    size_t gradientIndex(int x, int y, int z) const {
        return size_t(x) + size_t(dimX) * (size_t(y) + size_t(dimY) * size_t(z - gradientBegin));
    }
    void computeGradients();

    std::vector<int16_t> samples;
    std::vector<float> gradients;
};
