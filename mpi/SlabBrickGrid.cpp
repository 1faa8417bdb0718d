// Building a slab's brick grid, in parallel over brick layers.
#include "SlabBrickGrid.h"

#include <tbb/parallel_for.h>

#include "SlabVolume.h"

void SlabBrickGrid::scanRanges(const SlabVolume& slab) {
    const int dimX = slab.dimX, dimY = slab.dimY, dimZ = slab.dimZ;
    bricksX = (dimX + kSide - 1) >> kShift;
    bricksY = (dimY + kSide - 1) >> kShift;
    firstBrickZ = slab.slabBegin >> kShift;
    bricksZ = slab.slabEnd > slab.slabBegin ? ((slab.slabEnd - 1) >> kShift) - firstBrickZ + 1 : 0;
    limitX = float(dimX);
    limitY = float(dimY);
    zBegin = float(slab.slabBegin);
    zEnd = float(slab.slabEnd);
    const size_t count = size_t(bricksX) * size_t(bricksY) * size_t(bricksZ);
    brickMin.assign(count, 0);
    brickMax.assign(count, 0);

    // A brick's samples inside the slab read the voxels [8b, 8b + 8] per axis (one voxel of
    // overlap for the trilinear cell), along z only the layers from the slab's begin on and up to
    // the last layer the slab holds (a trilinear cell at the slab's end reads one ghost layer).
    const int lastHeld = std::min(dimZ - 1, slab.sampleEnd - 1);
    tbb::parallel_for(0, bricksZ, [&](int k) {
        const int bz = firstBrickZ + k;
        const int z0 = std::max(kSide * bz, slab.slabBegin);
        const int z1 = std::min(kSide * bz + kSide, lastHeld);
        std::vector<int16_t> columnLow(static_cast<size_t>(dimX)),
            columnHigh(static_cast<size_t>(dimX));
        for (int by = 0; by < bricksY; ++by) {
            const int y0 = kSide * by, y1 = std::min(kSide * by + kSide, dimY - 1);
            std::fill(columnLow.begin(), columnLow.end(), int16_t(32767));
            std::fill(columnHigh.begin(), columnHigh.end(), int16_t(-32768));
            for (int z = z0; z <= z1; ++z) {
                for (int y = y0; y <= y1; ++y) {
                    const int16_t* row = slab.sampleRow(y, z);
                    for (int x = 0; x < dimX; ++x) {
                        columnLow[size_t(x)] = std::min(columnLow[size_t(x)], row[x]);
                        columnHigh[size_t(x)] = std::max(columnHigh[size_t(x)], row[x]);
                    }
                }
            }
            for (int bx = 0; bx < bricksX; ++bx) {
                const int x0 = kSide * bx, x1 = std::min(kSide * bx + kSide, dimX - 1);
                const size_t b =
                    size_t(bx) + size_t(bricksX) * (size_t(by) + size_t(bricksY) * size_t(k));
                brickMin[b] = *std::min_element(columnLow.begin() + x0, columnLow.begin() + x1 + 1);
                brickMax[b] =
                    *std::max_element(columnHigh.begin() + x0, columnHigh.begin() + x1 + 1);
            }
        }
    });

    scanned = &slab;
}

void SlabBrickGrid::build(const SlabVolume& slab, const TransferEntry* table) {
    if (!hasRangesOf(slab)) scanRanges(slab);
    const size_t count = brickMax.size();
    brickVisible.assign(count, 1);
    brickWord.assign(count, 0);
    for (size_t b = 0; b < count; ++b) brickWord[b] = int32_t(uint16_t(brickMax[b])) | kVisibleBit;
    if (table == nullptr) return;
    // visibleBelow[d]: how many densities below d have a nonzero alpha.
    std::vector<int> visibleBelow(kDensityCount + 1, 0);
    for (int d = 0; d < kDensityCount; ++d) {
        visibleBelow[size_t(d) + 1] = visibleBelow[size_t(d)] + (table[d].alpha != 0 ? 1 : 0);
    }
    for (size_t b = 0; b < count; ++b) {
        // An interpolated density can truncate to one below the smallest voxel.
        const int low = std::clamp(int(brickMin[b]) - 1, 0, kMaxDensity);
        const int high = std::clamp(int(brickMax[b]), 0, kMaxDensity);
        brickVisible[b] = visibleBelow[size_t(high) + 1] - visibleBelow[size_t(low)] != 0 ? 1 : 0;
        if (brickVisible[b] == 0) brickWord[b] &= ~kVisibleBit;
    }
    markClearance();
}

void SlabBrickGrid::markClearance() {
    // The chessboard distance of each brick to the nearest visible one, by two raster passes over
    // the 26 neighbours: first those before a brick in memory order, then those after it. An
    // invisible brick's clearance is one less.
    const int nx = bricksX, ny = bricksY, nz = bricksZ;
    constexpr int kFar = kMaxClearance + 1;
    std::vector<uint8_t> distance(brickWord.size());
    const auto at = [&](int x, int y, int z) {
        return size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z));
    };
    for (size_t b = 0; b < distance.size(); ++b) distance[b] = brickVisible[b] != 0 ? 0 : kFar;
    const auto pass = [&](int sign) {
        const int x0 = sign > 0 ? 0 : nx - 1, y0 = sign > 0 ? 0 : ny - 1,
                  z0 = sign > 0 ? 0 : nz - 1;
        for (int z = z0; z >= 0 && z < nz; z += sign) {
            for (int y = y0; y >= 0 && y < ny; y += sign) {
                for (int x = x0; x >= 0 && x < nx; x += sign) {
                    int d = distance[at(x, y, z)];
                    if (d == 0) continue;
                    for (int dz = -1; dz <= 0; ++dz) {
                        for (int dy = -1; dy <= 1; ++dy) {
                            for (int dx = -1; dx <= 1; ++dx) {
                                if (dz == 0 && (dy > 0 || (dy == 0 && dx >= 0))) continue;
                                const int qx = x + sign * dx, qy = y + sign * dy,
                                          qz = z + sign * dz;
                                if (qx < 0 || qy < 0 || qz < 0 || qx >= nx || qy >= ny ||
                                    qz >= nz) {
                                    continue;
                                }
                                d = std::min(d, distance[at(qx, qy, qz)] + 1);
                            }
                        }
                    }
                    distance[at(x, y, z)] = uint8_t(d);
                }
            }
        }
    };
    pass(1);
    pass(-1);
    for (size_t b = 0; b < distance.size(); ++b) {
        if (distance[b] > 0) {
            brickWord[b] |= int32_t(std::min(distance[b] - 1, kMaxClearance)) << kClearanceShift;
        }
    }
}
