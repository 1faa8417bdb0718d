// A coarse grid of 8 x 8 x 8-voxel bricks holding the smallest and largest density each brick's
// samples can yield (nearest or trilinear), so rays can tell cheaply that a sample cannot change
// their result. Built per frame; the ranges, which depend on the volume alone, are scanned again
// whenever the volume has been loaded anew, so they never describe an older volume.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TransferEntry.h"

class VolData;

class EmptySpaceGrid {
public:
    static constexpr int kShift = 3;  // bricks of 8 voxels per axis
    static constexpr int kSide = 1 << kShift;

    // Min/max over the voxels [8b, 8b + 8] of each axis (one voxel of overlap covers the eight
    // voxels of a trilinear cell). With table, also marks the bricks in which some density of
    // their range (less one, for the truncation of interpolated values) has a nonzero alpha.
    // The words are kept while the volume's load and the densities with a nonzero alpha (or the
    // absence of a table) stay the same, so frames that change neither build nothing.
    void build(const VolData& volume, const TransferEntry* table);
    // For first hit: marks as visible the bricks in which a sample can hit, those whose largest
    // density lies above hitValue, with the clearance of the others as under a table, so that a
    // ray that looks for a hit crosses whole cubes of bricks without one in a single leap. Kept
    // like build's words while the volume's load and the hit value stay the same.
    void buildForHits(const VolData& volume, int hitValue);
    // The ranges alone, of the volume as it is loaded now (nothing to do when the last scan saw
    // the same load). build does this first.
    void updateRanges(const VolData& volume);
    // Whether the ranges describe the volume as it is loaded now.
    bool hasRangesOf(const VolData& volume) const;

    // The brick of a sample position, or -1 when the position is negative (a trilinear sample
    // there extrapolates beyond the brick's range), outside the grid, or not a number.
    ptrdiff_t brickAt(float x, float y, float z) const {
        if (!(x >= 0.0f && y >= 0.0f && z >= 0.0f && x < limitX && y < limitY && z < limitZ)) {
            return -1;
        }
        const int bx = int(x) >> kShift, by = int(y) >> kShift, bz = int(z) >> kShift;
        return ptrdiff_t(bx) + ptrdiff_t(bricksX) * (ptrdiff_t(by) + ptrdiff_t(bricksY) * bz);
    }
    int maximum(ptrdiff_t brick) const { return int16_t(uint16_t(brickWord[size_t(brick)])); }
    // The box of positions that share the brick of (x, y, z), a position brickAt accepted:
    // [low, high) on each axis, high limited to the grid.
    void brickBox(float x, float y, float z, float low[3], float high[3]) const {
        const float p[3] = {x, y, z};
        const float limit[3] = {limitX, limitY, limitZ};
        for (int a = 0; a < 3; ++a) {
            low[a] = float((int(p[a]) >> kShift) << kShift);
            high[a] = std::min(low[a] + float(1 << kShift), limit[a]);
        }
    }
    bool visible(ptrdiff_t brick) const { return (brickWord[size_t(brick)] & kVisibleBit) != 0; }
    // With a table (or built for hits): how many bricks around an invisible brick on every side
    // are invisible too (every brick of the cube [b - c, b + c] per axis, cut to the grid; at most
    // kMaxClearance); 0 for a visible brick and without a table.
    int clearance(ptrdiff_t brick) const {
        return int(uint32_t(brickWord[size_t(brick)]) >> kClearanceShift);
    }

    // For look-ups of many bricks at a time: the bricks per axis, the limits of the positions
    // and, per brick, the 32-bit word that maximum, visible and clearance read: the maximum in
    // the low 16 bits (signed), bit 16 set where the brick is visible, the clearance in bits 24
    // to 30.
    int bricksAlongX() const { return bricksX; }
    int bricksAlongY() const { return bricksY; }
    float limitAlongX() const { return limitX; }
    float limitAlongY() const { return limitY; }
    float limitAlongZ() const { return limitZ; }
    const int32_t* words() const { return brickWord.data(); }
    static constexpr int32_t kVisibleBit = 1 << 16;
    static constexpr int kClearanceShift = 24;
    static constexpr int kMaxClearance = 127;

private:
    void markVisible(const TransferEntry* table);
    void markClearance();

    int bricksX = 0, bricksY = 0, bricksZ = 0;
    float limitX = 0.0f, limitY = 0.0f, limitZ = 0.0f;
    uint64_t rangesGeneration = 0;  // the load of the volume the ranges describe (0: none)
    // What the words were built from: the load (0: not built), without a table, with one (and its
    // densities with a nonzero alpha) or for hits (above the hit value).
    enum class Words { Plain, Table, Hits };
    uint64_t wordsGeneration = 0;
    Words wordsKind = Words::Plain;
    std::bitset<kDensityCount> wordsVisibleDensities;
    int wordsHitValue = 0;
    std::vector<int16_t> brickMin, brickMax;
    std::vector<int32_t> brickWord;
};
