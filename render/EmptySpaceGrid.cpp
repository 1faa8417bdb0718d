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
    const int dimX = volume.getDimX(), dimY = volume.getDimY(), dimZ = volume.getDimZ();
    bricksX = (dimX + 7) >> kShift;
    bricksY = (dimY + 7) >> kShift;
    bricksZ = (dimZ + 7) >> kShift;
    limitX = float(dimX);
    limitY = float(dimY);
    limitZ = float(dimZ);
    const size_t count = size_t(bricksX) * size_t(bricksY) * size_t(bricksZ);
    brickMin.assign(count, 0);
    brickWord.assign(count, 0);
    const int16_t* samples = volume.getSamples();
    const size_t strideY = size_t(dimX), strideZ = size_t(dimX) * size_t(dimY);

    tbb::parallel_for(0, bricksZ, [&](int bz) {
        for (int by = 0; by < bricksY; ++by) {
            for (int bx = 0; bx < bricksX; ++bx) {
                int low = 32767, high = -32768;
                const int x0 = 8 * bx;
                const int x1 = std::min(8 * bx + 8, dimX - 1), y1 = std::min(8 * by + 8, dimY - 1),
                          z1 = std::min(8 * bz + 8, dimZ - 1);
                if (x1 == x0 + 8) {
                    // Nine voxels per row: eight in a vector register, the ninth on its own.
                    __m128i vectorLow = _mm_set1_epi16(32767), vectorHigh = _mm_set1_epi16(-32768);
                    for (int z = 8 * bz; z <= z1; ++z) {
                        for (int y = 8 * by; y <= y1; ++y) {
                            const int16_t* row =
                                samples + strideZ * size_t(z) + strideY * size_t(y) + x0;
                            const __m128i eight =
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
                            vectorLow = _mm_min_epi16(vectorLow, eight);
                            vectorHigh = _mm_max_epi16(vectorHigh, eight);
                            low = std::min(low, int(row[8]));
                            high = std::max(high, int(row[8]));
                        }
                    }
                    low = std::min(low, lowestLane(vectorLow));
                    high = std::max(high, highestLane(vectorHigh));
                } else {
                    for (int z = 8 * bz; z <= z1; ++z) {
                        for (int y = 8 * by; y <= y1; ++y) {
                            const int16_t* row =
                                samples + strideZ * size_t(z) + strideY * size_t(y);
                            for (int x = x0; x <= x1; ++x) {
                                low = std::min(low, int(row[x]));
                                high = std::max(high, int(row[x]));
                            }
                        }
                    }
                }
                const size_t b = size_t(bx) + size_t(bricksX) * (size_t(by) + size_t(bricksY) * bz);
                brickMin[b] = int16_t(low);
                // Visible until a table says otherwise.
                brickWord[b] = int32_t(uint16_t(int16_t(high))) | kVisibleBit;
            }
        }
    });

    if (table != nullptr) markVisible(table);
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
