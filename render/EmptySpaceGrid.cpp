// Building the brick grid of density ranges, in parallel over brick layers.
#include "EmptySpaceGrid.h"

#include <tbb/parallel_for.h>

#include <emmintrin.h>

#include <algorithm>

#include "VolData.h"

namespace {

// The smallest and the largest of eight signed 16-bit lanes.
int lowestLane(__m128i v) {
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return int16_t(_mm_extract_epi16(v, 0));
}

int highestLane(__m128i v) {
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return int16_t(_mm_extract_epi16(v, 0));
}

}  // namespace

void EmptySpaceGrid::build(const VolData& volume, const TransferEntry* table) {
    updateRanges(volume);
    std::bitset<kDensityCount> visibleDensities;
    if (table != nullptr) {
        for (int d = 0; d < kDensityCount; ++d) visibleDensities[size_t(d)] = table[d].alpha != 0;
    }
    const Words kind = table != nullptr ? Words::Table : Words::Plain;
    if (wordsGeneration == rangesGeneration && wordsKind == kind &&
        wordsVisibleDensities == visibleDensities) {
        return;
    }
    wordsGeneration = rangesGeneration;
    wordsKind = kind;
    wordsVisibleDensities = visibleDensities;
    for (size_t b = 0; b < brickWord.size(); ++b) {
        // Visible until a table says otherwise.
        brickWord[b] = int32_t(uint16_t(brickMax[b])) | kVisibleBit;
    }
    if (table != nullptr) {
        markVisible(table);
        markClearance();
    }
}

void EmptySpaceGrid::buildForHits(const VolData& volume, int hitValue) {
    updateRanges(volume);
    if (wordsGeneration == rangesGeneration && wordsKind == Words::Hits &&
        wordsHitValue == hitValue) {
        return;
    }
    wordsGeneration = rangesGeneration;
    wordsKind = Words::Hits;
    wordsHitValue = hitValue;
    for (size_t b = 0; b < brickWord.size(); ++b) {
        // No sample of a brick lies above its largest voxel (a trilinear blend neither).
        brickWord[b] = int32_t(uint16_t(brickMax[b])) | (brickMax[b] > hitValue ? kVisibleBit : 0);
    }
    markClearance();
}

bool EmptySpaceGrid::hasRangesOf(const VolData& volume) const {
    return rangesGeneration != 0 && volume.getGeneration() == rangesGeneration;
}

void EmptySpaceGrid::updateRanges(const VolData& volume) {
    if (volume.getGeneration() == rangesGeneration && rangesGeneration != 0) return;
    const int dimX = volume.getDimX(), dimY = volume.getDimY(), dimZ = volume.getDimZ();
    bricksX = (dimX + 7) >> kShift;
    bricksY = (dimY + 7) >> kShift;
    bricksZ = (dimZ + 7) >> kShift;
    limitX = float(dimX);
    limitY = float(dimY);
    limitZ = float(dimZ);
    const size_t count = size_t(bricksX) * size_t(bricksY) * size_t(bricksZ);
    brickMin.assign(count, 0);
    brickMax.assign(count, 0);
    brickWord.assign(count, 0);
    const int16_t* samples = volume.getSamples();
    const size_t strideY = size_t(dimX), strideZ = size_t(dimX) * size_t(dimY);

    // Per brick layer and brick row: the smallest and largest voxel of each column x over the
    // row's 9 x 9 voxel rows (whole rows, read in memory order), then each brick's range over
    // its nine columns.
    tbb::parallel_for(0, bricksZ, [&](int bz) {
        std::vector<int16_t> columnLow(static_cast<size_t>(dimX)),
            columnHigh(static_cast<size_t>(dimX));
        const int z0 = 8 * bz, z1 = std::min(8 * bz + 8, dimZ - 1);
        for (int by = 0; by < bricksY; ++by) {
            const int y0 = 8 * by, y1 = std::min(8 * by + 8, dimY - 1);
            const int16_t* first = samples + strideZ * size_t(z0) + strideY * size_t(y0);
            std::copy(first, first + dimX, columnLow.begin());
            std::copy(first, first + dimX, columnHigh.begin());
            for (int z = z0; z <= z1; ++z) {
                for (int y = (z == z0 ? y0 + 1 : y0); y <= y1; ++y) {
                    const int16_t* row = samples + strideZ * size_t(z) + strideY * size_t(y);
                    int x = 0;
                    for (; x + 8 <= dimX; x += 8) {
                        const __m128i eight =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                        __m128i* low = reinterpret_cast<__m128i*>(columnLow.data() + x);
                        __m128i* high = reinterpret_cast<__m128i*>(columnHigh.data() + x);
                        _mm_storeu_si128(low, _mm_min_epi16(_mm_loadu_si128(low), eight));
                        _mm_storeu_si128(high, _mm_max_epi16(_mm_loadu_si128(high), eight));
                    }
                    for (; x < dimX; ++x) {
                        columnLow[size_t(x)] = std::min(columnLow[size_t(x)], row[x]);
                        columnHigh[size_t(x)] = std::max(columnHigh[size_t(x)], row[x]);
                    }
                }
            }
            for (int bx = 0; bx < bricksX; ++bx) {
                const int x0 = 8 * bx, x1 = std::min(8 * bx + 8, dimX - 1);
                int low, high;
                if (x1 == x0 + 8) {
                    // Nine columns: eight in a vector register, the ninth on its own.
                    low = std::min(lowestLane(_mm_loadu_si128(
                                       reinterpret_cast<const __m128i*>(columnLow.data() + x0))),
                                   int(columnLow[size_t(x1)]));
                    high = std::max(highestLane(_mm_loadu_si128(
                                        reinterpret_cast<const __m128i*>(columnHigh.data() + x0))),
                                    int(columnHigh[size_t(x1)]));
                } else {
                    low = *std::min_element(columnLow.begin() + x0, columnLow.begin() + x1 + 1);
                    high = *std::max_element(columnHigh.begin() + x0, columnHigh.begin() + x1 + 1);
                }
                const size_t b = size_t(bx) + size_t(bricksX) * (size_t(by) + size_t(bricksY) * bz);
                brickMin[b] = int16_t(low);
                brickMax[b] = int16_t(high);
            }
        }
    });
    rangesGeneration = volume.getGeneration();
}

void EmptySpaceGrid::markVisible(const TransferEntry* table) {
    const size_t count = brickWord.size();
    // visibleBelow[d]: how many densities below d have a nonzero alpha.
    std::vector<int> visibleBelow(kDensityCount + 1, 0);
    for (int d = 0; d < kDensityCount; ++d) {
        visibleBelow[size_t(d) + 1] = visibleBelow[size_t(d)] + (table[d].alpha != 0 ? 1 : 0);
    }
    for (size_t b = 0; b < count; ++b) {
        // An interpolated density can truncate to one below the smallest voxel.
        const int low = std::clamp(int(brickMin[b]) - 1, 0, kMaxDensity);
        const int high = std::clamp(maximum(ptrdiff_t(b)), 0, kMaxDensity);
        if (visibleBelow[size_t(high) + 1] - visibleBelow[size_t(low)] == 0) {
            brickWord[b] &= ~kVisibleBit;
        }
    }
}

void EmptySpaceGrid::markClearance() {
    // The chessboard distance of each brick to the nearest visible one (bricks beyond the grid
    // count as invisible), by two raster passes over the 26 neighbours: first those before a
    // brick in memory order, then those after it. An invisible brick's clearance is one less.
    // The distances lie in a grid padded by one brick of kFar on every side (a neighbour beyond
    // the grid then never lowers a distance), so that the neighbours in the row and the layer
    // passed before come in whole rows without tests; only the brick passed just before in the
    // same row waits for its own distance.
    const int nx = bricksX, ny = bricksY, nz = bricksZ;
    constexpr uint8_t kFar = kMaxClearance + 1;
    const size_t rowLength = size_t(nx) + 2, layerLength = rowLength * (size_t(ny) + 2);
    std::vector<uint8_t> distance(layerLength * (size_t(nz) + 2), kFar);
    const auto at = [&](int x, int y, int z) {
        return size_t(x + 1) + rowLength * size_t(y + 1) + layerLength * size_t(z + 1);
    };
    for (int z = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x) {
                const size_t b = size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z));
                if ((brickWord[b] & kVisibleBit) != 0) distance[at(x, y, z)] = 0;
            }
        }
    }
    std::vector<uint8_t> nearest(rowLength);
    const auto pass = [&](int sign) {
        const ptrdiff_t rowStep = sign * ptrdiff_t(rowLength),
                        layerStep = sign * ptrdiff_t(layerLength);
        for (int k = 0; k < nz; ++k) {
            const int z = sign > 0 ? k : nz - 1 - k;
            for (int j = 0; j < ny; ++j) {
                const int y = sign > 0 ? j : ny - 1 - j;
                uint8_t* row = distance.data() + at(-1, y, z);
                // The nearest of the twelve neighbours in the row and the layer passed before
                // (three in the row, nine in the layer), per brick of this row.
                const uint8_t* before[4] = {row - rowStep, row - layerStep - rowStep,
                                            row - layerStep, row - layerStep + rowStep};
                for (int x = 1; x <= nx; ++x) {
                    uint8_t m = kFar;
                    for (const uint8_t* r : before) {
                        m = std::min({m, r[x - 1], r[x], r[x + 1]});
                    }
                    nearest[size_t(x)] = m;
                }
                // Then along the row, in the pass's order, the brick passed just before.
                for (int i = 0; i < nx; ++i) {
                    const int x = sign > 0 ? i + 1 : nx - i;
                    const uint8_t d = row[x];
                    if (d == 0) continue;
                    row[x] =
                        std::min({d, uint8_t(nearest[size_t(x)] + 1), uint8_t(row[x - sign] + 1)});
                }
            }
        }
    };
    pass(1);
    pass(-1);
    for (int z = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x) {
                const size_t b = size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z));
                const int d = distance[at(x, y, z)];
                if (d > 0)
                    brickWord[b] |= int32_t(std::min(d - 1, kMaxClearance)) << kClearanceShift;
            }
        }
    }
}
