// EmptySpaceGrid: brick lookup, density ranges with the trilinear overlap, transfer visibility.
#include "EmptySpaceGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "RenderTestVolume.h"
#include "VolData.h"

namespace {

// 20 x 10 x 9 voxels of density 100, with 3000 at (8, 2, 2) and 500 at (19, 9, 8).
std::unique_ptr<VolData> markedVolume() {
    std::vector<int16_t> samples(20 * 10 * 9, 100);
    samples[8 + 20 * (2 + 10 * 2)] = 3000;
    samples[19 + 20 * (9 + 10 * 8)] = 500;
    return RenderTestVolume::load(20, 10, 9, samples);
}

}  // namespace

TEST(EmptySpaceGridTest, BricksCoverTheirVoxelsAndTheNextPlane) {
    auto volume = markedVolume();
    EmptySpaceGrid grid;
    grid.build(*volume, nullptr);
    // Voxel x = 8 is the first of a brick and the overlap plane of the brick before it: a
    // trilinear sample at x in [7, 8) reads it.
    EXPECT_EQ(grid.maximum(grid.brickAt(7.5f, 2.0f, 2.0f)), 3000);
    EXPECT_EQ(grid.maximum(grid.brickAt(8.0f, 2.0f, 2.0f)), 3000);
    EXPECT_EQ(grid.maximum(grid.brickAt(16.0f, 2.0f, 2.0f)), 100);
    EXPECT_EQ(grid.maximum(grid.brickAt(3.0f, 9.5f, 1.0f)), 100);
    // The last, partial bricks of each axis.
    EXPECT_EQ(grid.maximum(grid.brickAt(19.9f, 9.9f, 8.9f)), 500);
    EXPECT_NE(grid.brickAt(19.9f, 9.9f, 8.9f), grid.brickAt(15.9f, 7.9f, 7.9f));
}

struct OutsideCase {
    const char* name;
    float x, y, z;
};

class EmptySpaceGridOutsideTest : public ::testing::TestWithParam<OutsideCase> {};

// Positions where a brick cannot vouch for the sample get no brick.
TEST_P(EmptySpaceGridOutsideTest, HasNoBrick) {
    auto volume = markedVolume();
    EmptySpaceGrid grid;
    grid.build(*volume, nullptr);
    EXPECT_EQ(grid.brickAt(GetParam().x, GetParam().y, GetParam().z), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptySpaceGridOutsideTest,
                         ::testing::Values(OutsideCase{"SlightlyNegative", -1e-6f, 1, 1},
                                           OutsideCase{"NegativeZ", 1, 1, -0.5f},
                                           OutsideCase{"BeyondX", 20.0f, 1, 1},
                                           OutsideCase{"BeyondY", 1, 10.0f, 1},
                                           OutsideCase{"BeyondZ", 1, 1, 9.5f},
                                           OutsideCase{"NotANumber", 1, std::nanf(""), 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EmptySpaceGridTest, VisibleWhereSomeDensityOfTheRangeHasAlpha) {
    auto volume = markedVolume();
    EmptySpaceGrid grid;
    TransferEntry table[kDensityCount] = {};
    // Only density 99 is visible: a brick of densities 100..100 can interpolate to 99.9 and
    // truncate to 99, so it counts as visible.
    table[99].alpha = 1;
    grid.build(*volume, table);
    EXPECT_TRUE(grid.visible(grid.brickAt(16.0f, 2.0f, 2.0f)));
    table[99].alpha = 0;
    table[2000].alpha = 7;
    grid.build(*volume, table);
    EXPECT_FALSE(grid.visible(grid.brickAt(16.0f, 2.0f, 2.0f)));  // 99..100
    EXPECT_TRUE(grid.visible(grid.brickAt(8.0f, 2.0f, 2.0f)));    // 99..3000
    EXPECT_FALSE(grid.visible(grid.brickAt(19.0f, 9.0f, 8.0f)));  // 99..500
}

// The words are kept from one build to the next only while the visible densities and the
// presence of a table stay the same: a build without a table after one with, and back, and a
// table whose colours alone changed.
TEST(EmptySpaceGridTest, WordsFollowTheTableAndItsAbsence) {
    auto volume = markedVolume();
    EmptySpaceGrid grid;
    TransferEntry table[kDensityCount] = {};
    grid.build(*volume, table);
    const ptrdiff_t plain = grid.brickAt(16.0f, 2.0f, 2.0f);  // densities 99..100
    EXPECT_FALSE(grid.visible(plain));
    grid.build(*volume, nullptr);
    EXPECT_TRUE(grid.visible(plain));
    table[2000].alpha = 7;
    grid.build(*volume, table);
    EXPECT_FALSE(grid.visible(plain));
    grid.build(*volume, nullptr);
    EXPECT_TRUE(grid.visible(plain));
    EXPECT_EQ(grid.clearance(plain), 0);
    table[2000].red = 255;
    grid.build(*volume, table);
    EXPECT_FALSE(grid.visible(plain));
    table[100].alpha = 3;
    grid.build(*volume, table);
    EXPECT_TRUE(grid.visible(plain));
    table[100].alpha = 0;
    table[3000].alpha = 9;
    grid.build(*volume, table);
    EXPECT_FALSE(grid.visible(plain));
    EXPECT_TRUE(grid.visible(grid.brickAt(8.0f, 2.0f, 2.0f)));
}

// Built for hits, a brick is visible exactly where its largest density lies above the hit value
// (bricks of maxima 3000, 100 and 500 at hit values on either side of each); the words follow the
// hit value and a build for a table or none in between, and back.
TEST(EmptySpaceGridTest, ForHitsVisibleWhereTheMaximumLiesAboveTheHitValue) {
    auto volume = markedVolume();
    EmptySpaceGrid grid;
    grid.buildForHits(*volume, 0);
    const ptrdiff_t bright = grid.brickAt(8.0f, 2.0f, 2.0f),
                    plain = grid.brickAt(16.0f, 2.0f, 2.0f),
                    corner = grid.brickAt(19.0f, 9.0f, 8.0f);
    struct Case {
        int hitValue;
        bool bright, plain, corner;
    };
    for (const Case& c : std::vector<Case>{{2999, true, false, false},
                                           {3000, false, false, false},
                                           {99, true, true, true},
                                           {100, true, false, true},
                                           {499, true, false, true},
                                           {500, true, false, false},
                                           {2999, true, false, false}}) {
        grid.buildForHits(*volume, c.hitValue);
        EXPECT_EQ(grid.visible(bright), c.bright) << c.hitValue;
        EXPECT_EQ(grid.visible(plain), c.plain) << c.hitValue;
        EXPECT_EQ(grid.visible(corner), c.corner) << c.hitValue;
        EXPECT_EQ(grid.maximum(bright), 3000);
        // In between, a build without a table shows every brick, one for a table none of these.
        grid.build(*volume, nullptr);
        EXPECT_TRUE(grid.visible(plain));
        EXPECT_EQ(grid.clearance(plain), 0);
        TransferEntry table[kDensityCount] = {};
        grid.build(*volume, table);
        EXPECT_FALSE(grid.visible(bright));
        grid.buildForHits(*volume, c.hitValue);
        EXPECT_EQ(grid.visible(bright), c.bright) << c.hitValue;
        EXPECT_EQ(grid.visible(plain), c.plain) << c.hitValue;
    }
}

// Every brick's range against a plain scan of its voxels (and the next plane), over random
// densities in volumes whose sides are and are not multiples of the brick size: the maximum
// directly, the minimum through visibility under a table that shows a single density.
TEST(EmptySpaceGridTest, RangesMatchAPlainScanOfEveryBrick) {
    std::mt19937 random(99);
    const int side = EmptySpaceGrid::kSide;
    for (const auto& [dimX, dimY, dimZ] :
         std::vector<std::array<int, 3>>{{37, 29, 21}, {16, 8, 24}, {9, 17, 3}, {1, 5, 40}}) {
        std::vector<int16_t> samples(size_t(dimX) * size_t(dimY) * size_t(dimZ));
        for (int16_t& v : samples) v = int16_t(1000 + random() % 2000);
        auto volume = RenderTestVolume::load(dimX, dimY, dimZ, samples);
        for (int shown : {999, 1500, 2999}) {
            std::vector<TransferEntry> table(kDensityCount);
            table[size_t(shown)].alpha = 255;
            EmptySpaceGrid grid;
            grid.build(*volume, table.data());
            for (int bz = 0; bz * side < dimZ; ++bz) {
                for (int by = 0; by * side < dimY; ++by) {
                    for (int bx = 0; bx * side < dimX; ++bx) {
                        int low = 32767, high = -32768;
                        for (int z = side * bz; z <= std::min(side * bz + side, dimZ - 1); ++z) {
                            for (int y = side * by; y <= std::min(side * by + side, dimY - 1);
                                 ++y) {
                                for (int x = side * bx; x <= std::min(side * bx + side, dimX - 1);
                                     ++x) {
                                    const int v =
                                        samples[size_t(x) +
                                                size_t(dimX) *
                                                    (size_t(y) + size_t(dimY) * size_t(z))];
                                    low = std::min(low, v);
                                    high = std::max(high, v);
                                }
                            }
                        }
                        const ptrdiff_t brick =
                            grid.brickAt(float(side * bx), float(side * by), float(side * bz));
                        ASSERT_GE(brick, 0);
                        EXPECT_EQ(grid.maximum(brick), high) << bx << " " << by << " " << bz;
                        EXPECT_EQ(grid.visible(brick), low - 1 <= shown && shown <= high)
                            << bx << " " << by << " " << bz << " shown " << shown;
                    }
                }
            }
        }
    }
}

// Each invisible brick's clearance against the chessboard distance to the nearest visible brick
// found by trying them all (less one, at most kMaxClearance), over scattered bright voxels in
// grids of several shapes, one without any visible brick and one longer than the largest
// clearance.
TEST(EmptySpaceGridTest, ClearanceIsTheInvisibleCubeAroundEachBrick) {
    std::mt19937 random(7);
    const int side = EmptySpaceGrid::kSide;
    struct Shape {
        int dimX, dimY, dimZ, bright;
    };
    for (const Shape& shape : std::vector<Shape>{
             {90, 50, 40, 3}, {61, 70, 33, 1}, {40, 40, 40, 0}, {1100, 2, 2, 1}, {57, 9, 88, 6}}) {
        std::vector<int16_t> samples(size_t(shape.dimX) * size_t(shape.dimY) * size_t(shape.dimZ),
                                     100);
        // The long grid: its one bright voxel at the start, 137 bricks from the far end.
        const bool longGrid = shape.dimX == 1100;
        for (int i = 0; i < shape.bright; ++i) {
            samples[longGrid ? 0 : random() % samples.size()] = 3000;
        }
        auto volume = RenderTestVolume::load(shape.dimX, shape.dimY, shape.dimZ, samples);
        std::vector<TransferEntry> table(kDensityCount);
        table[3000].alpha = 200;
        // The bright bricks are the visible ones under a table that shows 3000 and for hits
        // above 2999 alike.
        for (const bool forHits : {false, true}) {
            EmptySpaceGrid grid;
            if (forHits) {
                grid.buildForHits(*volume, 2999);
            } else {
                grid.build(*volume, table.data());
            }
            const int nx = (shape.dimX + side - 1) / side, ny = (shape.dimY + side - 1) / side,
                      nz = (shape.dimZ + side - 1) / side;
            const auto brick = [&](int bx, int by, int bz) {
                return grid.brickAt(float(side * bx), float(side * by), float(side * bz));
            };
            std::vector<std::array<int, 3>> visible;
            for (int bz = 0; bz < nz; ++bz) {
                for (int by = 0; by < ny; ++by) {
                    for (int bx = 0; bx < nx; ++bx) {
                        if (grid.visible(brick(bx, by, bz))) visible.push_back({bx, by, bz});
                    }
                }
            }
            ASSERT_EQ(visible.empty(), shape.bright == 0);
            int largest = 0;
            for (int bz = 0; bz < nz; ++bz) {
                for (int by = 0; by < ny; ++by) {
                    for (int bx = 0; bx < nx; ++bx) {
                        int distance = EmptySpaceGrid::kMaxClearance + 1;
                        for (const auto& [vx, vy, vz] : visible) {
                            distance =
                                std::min(distance, std::max({std::abs(vx - bx), std::abs(vy - by),
                                                             std::abs(vz - bz)}));
                        }
                        const int expected =
                            distance == 0 ? 0
                                          : std::min(distance - 1, EmptySpaceGrid::kMaxClearance);
                        EXPECT_EQ(grid.clearance(brick(bx, by, bz)), expected)
                            << shape.dimX << "x" << shape.dimY << "x" << shape.dimZ << " brick "
                            << bx << " " << by << " " << bz;
                        largest = std::max(largest, expected);
                    }
                }
            }
            if (longGrid) {
                EXPECT_EQ(largest, EmptySpaceGrid::kMaxClearance);
            }
        }
    }
}

// The ranges are kept from frame to frame, but never once the volume has been loaded anew (into
// the same object, with other densities and dimensions); a refused load keeps the volume and its
// ranges.
TEST(EmptySpaceGridTest, RangesFollowTheVolumeLoadedAnew) {
    auto volume = markedVolume();
    EmptySpaceGrid grid;
    grid.build(*volume, nullptr);
    EXPECT_EQ(grid.maximum(grid.brickAt(8.0f, 2.0f, 2.0f)), 3000);

    std::vector<int16_t> other(size_t(24) * 12 * 10, 200);
    other[size_t(17 + 24 * (10 + 12 * 9))] = 1234;
    RenderTestVolume::reload(*volume, 24, 12, 10, other);
    grid.build(*volume, nullptr);
    EXPECT_EQ(grid.bricksAlongX(), 3);
    EXPECT_EQ(grid.limitAlongY(), 12.0f);
    EXPECT_EQ(grid.maximum(grid.brickAt(8.0f, 2.0f, 2.0f)), 200);
    EXPECT_EQ(grid.maximum(grid.brickAt(16.5f, 9.5f, 8.5f)), 1234);

    EXPECT_FALSE(volume->loadFile("/nonexistent/volume.dat"));
    grid.build(*volume, nullptr);
    EXPECT_EQ(grid.maximum(grid.brickAt(16.5f, 9.5f, 8.5f)), 1234);
}
