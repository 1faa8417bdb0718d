// The empty-space bricks of one slab: the whole volume's grid of 8 x 8 x 8-voxel bricks, at the
// same places, cut to the slab's layers. Each brick holds the smallest and largest density that
// samples at positions inside it and inside the slab can yield (nearest or trilinear), read from
// the slab's own layers and the ghost layers it holds, so a rank can tell, as the single
// process does, that a sample cannot change its ray's result, and leap to the brick's end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TransferEntry.h"

class SlabVolume;

class SlabBrickGrid {
public:
    static constexpr int kShift = 3;  // bricks of 8 voxels per axis, as the whole volume's
    static constexpr int kSide = 1 << kShift;

    // The bricks' density ranges: a scan of the slab's layers (in parallel with the calling
    // arena's threads). They depend on the slab alone, so the load may prepare them.
    void scanRanges(const SlabVolume& slab);
    bool hasRangesOf(const SlabVolume& slab) const { return scanned == &slab; }
    // The frame's part: the ranges (scanned first unless this slab's are at hand) and, with a
    // table, the bricks in which some density of their range (less one, for the truncation of
    // an interpolated value) has a nonzero alpha, and their clearance.
    void build(const SlabVolume& slab, const TransferEntry* table);

    // The brick of a position inside the slab, or -1 where the position lies outside the slab's
    // layers, is negative, beyond the grid, or not a number.
    ptrdiff_t brickAt(float x, float y, float z) const {
        if (!(x >= 0.0f && y >= 0.0f && z >= zBegin && x < limitX && y < limitY && z < zEnd)) {
            return -1;
        }
        const int bx = int(x) >> kShift, by = int(y) >> kShift;
        const int bz = (int(z) >> kShift) - firstBrickZ;
        return ptrdiff_t(bx) + ptrdiff_t(bricksX) * (ptrdiff_t(by) + ptrdiff_t(bricksY) * bz);
    }
    int maximum(ptrdiff_t brick) const { return brickMax[size_t(brick)]; }
    bool visible(ptrdiff_t brick) const { return brickVisible[size_t(brick)] != 0; }
    // The positions that share the brick of (x, y, z), a position brickAt accepted: [low, high)
    // per axis, cut to the grid and, along z, to the slab, so a leap never leaves the slab.
    void brickBox(float x, float y, float z, float low[3], float high[3]) const {
        const float p[3] = {x, y, z};
        const float limit[3] = {limitX, limitY, zEnd};
        for (int a = 0; a < 3; ++a) {
            low[a] = float((int(p[a]) >> kShift) << kShift);
            high[a] = std::min(low[a] + float(kSide), limit[a]);
        }
        low[2] = std::max(low[2], zBegin);
    }

    // For look-ups of many bricks at a time, as the whole volume's grid offers them: the bricks
    // per axis, the slab's first brick layer and, per brick, a word with the maximum in the low 16
    // bits (signed), bit 16 set where the brick is visible and in bits 24 to 30, with a table,
    // how many bricks around an invisible brick on every side are invisible too (bricks beyond
    // the grid and beyond the slab's brick layers count as invisible; a box is cut to the slab).
    int bricksAlongX() const { return bricksX; }
    int bricksAlongY() const { return bricksY; }
    int firstBrickLayer() const { return firstBrickZ; }
    float limitAlongX() const { return limitX; }
    float limitAlongY() const { return limitY; }
    float slabBegin() const { return zBegin; }
    float slabEnd() const { return zEnd; }
    const int32_t* words() const { return brickWord.data(); }
    static constexpr int32_t kVisibleBit = 1 << 16;
    static constexpr int kClearanceShift = 24;
    static constexpr int kMaxClearance = 127;

private:
    void markClearance();

    const SlabVolume* scanned = nullptr;  // the slab whose ranges these are
    int bricksX = 0, bricksY = 0, bricksZ = 0;
    int firstBrickZ = 0;
    float limitX = 0.0f, limitY = 0.0f;
    float zBegin = 0.0f, zEnd = 0.0f;  // the slab's own layers
    std::vector<int16_t> brickMin, brickMax;
    std::vector<uint8_t> brickVisible;
    std::vector<int32_t> brickWord;
};
