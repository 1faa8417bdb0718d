// EmptySpaceGrid: brick lookup, density ranges with the trilinear overlap, transfer visibility.
#include "EmptySpaceGrid.h"

#include <gtest/gtest.h>

#include <cmath>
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
    // Voxel x = 8 is the first of brick 1 and the overlap plane of brick 0: a trilinear sample
    // at x in [7, 8) reads it.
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
