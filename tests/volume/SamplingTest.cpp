// The read-only queries the renderers use: single voxels, trilinear densities and gradients,
// and clipping a ray against the box of voxel centres.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestVolume.h"
#include "VolData.h"

namespace {

// 3 x 3 x 3 with density 1000x + 100y + 10z: each axis has its own weight, so a swapped axis or
// a wrong blend order shows at once.
std::vector<int16_t> weightedAxes() {
    std::vector<int16_t> samples;
    // x runs innermost because the file stores x fastest. Voxel (2, 1, 0) lands at index 2 + 3 *
    // (1 + 3 * 0) = 5 and holds 2100.
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) samples.push_back(int16_t(1000 * x + 100 * y + 10 * z));
    return samples;
}

}  // namespace

TEST(Voxel, ReadsInsideAndMarksOutsideWithMinusOne) {
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 3, 3, 3, weightedAxes()));
    EXPECT_EQ(volume.getVoxel(0, 0, 0), 0);
    EXPECT_EQ(volume.getVoxel(2, 1, 0), 2100);
    EXPECT_EQ(volume.getVoxel(0, 2, 1), 210);
    EXPECT_EQ(volume.getVoxel(2, 2, 2), 2220);
    // The range has to be tested per coordinate: (3, 0, 0) would give the flat index 3, which
    // belongs to voxel (0, 1, 0), and with z = -(1 << 30) the index computation itself would
    // overflow int.
    const int outside[][3] = {{3, 0, 0},       {-1, 0, 0},        {0, 3, 0}, {0, -1, 0},
                              {0, 0, 3},       {0, 0, -1},        {3, 3, 3}, {-5, 9, 1},
                              {1 << 30, 1, 1}, {1, 1, -(1 << 30)}};
    for (const auto& p : outside) {
        EXPECT_EQ(volume.getVoxel(p[0], p[1], p[2]), -1) << p[0] << ", " << p[1] << ", " << p[2];
    }
}

TEST(Voxel, NothingIsInsideAnEmptyVolume) {
    VolData volume;
    EXPECT_EQ(volume.getVoxel(0, 0, 0), -1);
}

struct TrilinearCase {
    const char* name;
    float x, y, z;
    int expected;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TrilinearCase& c) {
    return out << c.name;
}

class TrilinearDensityTest : public testing::TestWithParam<TrilinearCase> {};

TEST_P(TrilinearDensityTest, BlendsTheEightNeighbours) {
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 3, 3, 3, weightedAxes()));
    const TrilinearCase& c = GetParam();
    // The coordinates in the cases are exact binary fractions, so they reach the blend unrounded.
    // For Mixed2 it is 1750 + 50 + 15 = 1815, and for JustBelowLastPlane 1.96875 * 1110 =
    // 2185.3125, truncated to 2185.
    EXPECT_EQ(volume.getDensityTrilinear(c.x, c.y, c.z), c.expected);
}

// The field is linear, so the blend is exactly 1000x + 100y + 10z, then truncated.
INSTANTIATE_TEST_SUITE_P(
    WeightedAxes, TrilinearDensityTest,
    testing::Values(TrilinearCase{"Origin", 0, 0, 0, 0},
                    TrilinearCase{"IntegerPoint", 1, 1, 1, 1110},
                    TrilinearCase{"HalfX", 0.5f, 0, 0, 500}, TrilinearCase{"HalfY", 0, 0.5f, 0, 50},
                    TrilinearCase{"HalfZ", 0, 0, 0.5f, 5},
                    TrilinearCase{"Mixed", 0.5f, 1.25f, 0.75f, 632},  // 632.5 truncated
                    TrilinearCase{"Mixed2", 1.75f, 0.5f, 1.5f, 1815},
                    TrilinearCase{"JustBelowLastPlane", 1.96875f, 1.96875f, 1.96875f, 2185},
                    TrilinearCase{"LastPlaneX", 2, 0.5f, 0.5f, -1},
                    TrilinearCase{"LastPlaneY", 0.5f, 2, 0.5f, -1},
                    TrilinearCase{"LastPlaneZ", 0.5f, 0.5f, 2, -1},
                    TrilinearCase{"BeyondX", 7.5f, 0.5f, 0.5f, -1},
                    TrilinearCase{"MinusOneY", 0.5f, -1, 0.5f, -1},
                    TrilinearCase{"MinusOneZ", 0.5f, 0.5f, -1.5f, -1},
                    // Truncation toward zero puts (-1, 0) into cell 0, extrapolated.
                    TrilinearCase{"BetweenMinusOneAndZero", 0.25f, -0.5f, 1, 210}),
    [](const testing::TestParamInfo<TrilinearCase>& info) { return std::string(info.param.name); });

// The step from 100 to 201 is odd, so the midpoint falls on a half and tells truncation from
// rounding up.
TEST(TrilinearDensity, TruncatesInsteadOfRounding) {
    VolData volume;
    // 2 x 2 x 2 with 100 at x = 0 and 201 at x = 1, so only the origin cell is inside.
    ASSERT_TRUE(TestVolume::load(volume, 2, 2, 2, {100, 201, 100, 201, 100, 201, 100, 201}));
    EXPECT_EQ(volume.getDensityTrilinear(0.5f, 0.5f, 0.5f), 150);  // 150.5
    EXPECT_EQ(volume.getDensityTrilinear(0.0f, 0.0f, 0.0f), 100);
    EXPECT_EQ(volume.getDensityTrilinear(0.99f, 0.0f, 0.0f), 199);  // about 199.99
    // x = 1 is the last plane: its voxels hold 201, but there is no plane x = 2 to blend with, so
    // the query refuses the point.
    EXPECT_EQ(volume.getDensityTrilinear(1.0f, 0.0f, 0.0f), -1);
}

TEST(TrilinearDensity, ExtrapolatesBelowZero) {
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 2, 2, 2, {100, 200, 100, 200, 100, 200, 100, 200}));
    // x = -0.5 truncates to cell 0 with the fraction -0.5, which gives 200 * -0.5 + 100 * 1.5 =
    // 50. The result lies under both samples because the weights leave the range 0..1.
    EXPECT_EQ(volume.getDensityTrilinear(-0.5f, 0.0f, 0.0f), 50);
}

struct FlatVolume {
    const char* name;
    int dimX, dimY, dimZ;
};

std::ostream& operator<<(std::ostream& out, const FlatVolume& c) {
    return out << c.name;
}

class TrilinearFlatTest : public testing::TestWithParam<FlatVolume> {};

// An axis of size 1 has no interior cell, also not for points in (-1, 0) that truncate to 0:
// there is no second voxel along that axis to blend with.
TEST_P(TrilinearFlatTest, AnAxisOfSizeOneHasNoInterior) {
    const FlatVolume& c = GetParam();
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, c.dimX, c.dimY, c.dimZ,
                                 TestVolume::noise(size_t(c.dimX) * c.dimY * c.dimZ, 8)));
    // The values cover the interval that truncates to 0 on both sides of zero, plus 1.0 and 2.5,
    // which are valid on an axis of size 4. In FlatX the point (0.5, 1, 2.5) is therefore refused
    // because of x alone.
    const float coordinates[] = {-0.75f, -0.5f, 0.0f, 0.25f, 0.5f, 0.9f, 1.0f, 2.5f};
    for (float x : coordinates) {
        for (float y : coordinates) {
            for (float z : coordinates) {
                ASSERT_EQ(volume.getDensityTrilinear(x, y, z), -1) << x << ", " << y << ", " << z;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, TrilinearFlatTest,
                         testing::Values(FlatVolume{"FlatX", 1, 4, 4}, FlatVolume{"FlatY", 4, 1, 4},
                                         FlatVolume{"FlatZ", 4, 4, 1},
                                         FlatVolume{"SingleVoxel", 1, 1, 1}),
                         [](const testing::TestParamInfo<FlatVolume>& info) {
                             return std::string(info.param.name);
                         });

TEST(TrilinearDensity, RandomPointsMatchTheBlendFormula) {
    const int dimX = 9, dimY = 7, dimZ = 5;
    const std::vector<int16_t> samples = TestVolume::noise(dimX * dimY * dimZ, 11);
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, dimX, dimY, dimZ, samples));
    auto v = [&](int x, int y, int z) -> float { return samples[x + dimX * (y + dimY * z)]; };
    uint32_t state = 12345;
    // Unsigned overflow wraps, which the sequence relies on. The upper 24 bits fit a float
    // exactly, and dividing by 1 << 24 gives a fraction below 1, so the result stays under range.
    auto next = [&state](float range) {
        state = state * 1664525u + 1013904223u;
        return range * float(state >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 500; ++i) {
        // Scaling by the dimension minus 1 keeps the points short of the last plane, so the
        // neighbours at ix + 1, iy + 1 and iz + 1 exist. The initialisers run from left to right,
        // which keeps the points repeatable.
        const float x = next(dimX - 1), y = next(dimY - 1), z = next(dimZ - 1);
        const int ix = int(x), iy = int(y), iz = int(z);
        const float fx = x - ix, fy = y - iy, fz = z - iz;
        // The digits in the names are the y and z offsets of the row. Four blends along x leave a
        // square, two along y leave a pair and one along z leaves the density.
        const float c00 = v(ix + 1, iy, iz) * fx + v(ix, iy, iz) * (1 - fx);
        const float c10 = v(ix + 1, iy + 1, iz) * fx + v(ix, iy + 1, iz) * (1 - fx);
        const float c01 = v(ix + 1, iy, iz + 1) * fx + v(ix, iy, iz + 1) * (1 - fx);
        const float c11 = v(ix + 1, iy + 1, iz + 1) * fx + v(ix, iy + 1, iz + 1) * (1 - fx);
        const float c0 = c10 * fy + c00 * (1 - fy);
        const float c1 = c11 * fy + c01 * (1 - fy);
        const float r = c0 * (1 - fz) + c1 * fz;
        // The comparison is exact, so the reference keeps to single precision and a fixed order of
        // operations: another order may change the last bits, and next to an integer truncation
        // turns that into a difference of 1.
        ASSERT_EQ(volume.getDensityTrilinear(x, y, z), int(r)) << x << ", " << y << ", " << z;
    }
}

namespace {

// Voxel (1, 1, 1) of this 4 x 3 x 3 volume has the gradient (1, 0, 0) and voxel (2, 1, 1) the
// gradient (0, 1, 0): all density 100 except (2, 1, 1) = 300 and (2, 2, 1) = 500.
std::vector<int16_t> twoDirections() {
    std::vector<int16_t> samples(4 * 3 * 3, 100);
    // Index 18. It makes the x neighbours of (1, 1, 1) differ, 100 against 300, while the y and z
    // neighbours of that voxel stay equal.
    samples[2 + 4 * (1 + 3 * 1)] = 300;
    // Index 22. Around (2, 1, 1) only the y neighbours differ, 100 against 500; the x and z
    // neighbours are all 100.
    samples[2 + 4 * (2 + 3 * 1)] = 500;
    return samples;
}

void expectVector(const Vector3& actual, const Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The squares are summed in double, so they neither overflow nor vanish for finite float input.
// The negated comparison catches a length of 0 and also NaN, and returns a default Vector3 rather
// than dividing by it.
Vector3 unit(Vector3 v) {
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    if (!(length > 0.0)) return {};
    return {float(v.x / length), float(v.y / length), float(v.z / length)};
}

}  // namespace

TEST(TrilinearGradient, IntegerPointGivesTheStoredVector) {
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 4, 3, 3, twoDirections()));
    expectVector(volume.getGradient(1, 1, 1), {1, 0, 0}, 0);
    expectVector(volume.getGradient(2, 1, 1), {0, 1, 0}, 0);
    expectVector(volume.getGradientTrilinear(1, 1, 1), {1, 0, 0}, 1e-7f);
    expectVector(volume.getGradientTrilinear(2, 1, 1), {0, 1, 0}, 1e-7f);
}

TEST(TrilinearGradient, HalfwayBetweenTwoDirectionsIsTheirBisector) {
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 4, 3, 3, twoDirections()));
    ASSERT_NE(volume.getDensityTrilinear(1.5f, 1, 1), -1);
    // Equal weights give (0.5, 0.5, 0) with length 0.7071, so the components reach 0.7071 only
    // after normalising.
    expectVector(volume.getGradientTrilinear(1.5f, 1, 1), {0.70710678f, 0.70710678f, 0}, 1e-6f);
}

TEST(TrilinearGradient, RandomPointsMatchTheNormalisedBlends) {
    const int dimX = 8, dimY = 6, dimZ = 7;
    VolData volume;
    ASSERT_TRUE(
        TestVolume::load(volume, dimX, dimY, dimZ, TestVolume::noise(dimX * dimY * dimZ, 21)));
    uint32_t state = 777;
    auto next = [&state](float range) {
        state = state * 1664525u + 1013904223u;
        return range * float(state >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 300; ++i) {
        const float x = next(dimX - 1), y = next(dimY - 1), z = next(dimZ - 1);
        // Noise densities with weights in 0..1 cannot blend to -1, so that value could only mean a
        // point outside the grid.
        ASSERT_NE(volume.getDensityTrilinear(x, y, z), -1);
        const int ix = int(x), iy = int(y), iz = int(z);
        const float fx = x - ix, fy = y - iy, fz = z - iz;
        auto g = [&](int a, int b, int c) { return volume.getGradient(ix + a, iy + b, iz + c); };
        // Each blend is normalised before it enters the next. This is not the same as normalising
        // once at the end: two perpendicular unit vectors blended halfway have the length 0.7071
        // and would otherwise count for less in the following step.
        auto blendX = [&](int b, int c) { return unit(g(1, b, c) * fx + g(0, b, c) * (1 - fx)); };
        const Vector3 c0 = unit(blendX(1, 0) * fy + blendX(0, 0) * (1 - fy));
        const Vector3 c1 = unit(blendX(1, 1) * fy + blendX(0, 1) * (1 - fy));
        const Vector3 expected = unit(c1 * fz + c0 * (1 - fz));
        SCOPED_TRACE(testing::Message() << x << ", " << y << ", " << z);
        // Roots and divisions may round differently here and in the volume, so a tolerance
        // replaces the exact comparison used for densities.
        expectVector(volume.getGradientTrilinear(x, y, z), expected, 2e-6f);
    }
}

// clipRay over a volume: origin, direction, the expected entry and exit points and result.
struct ClipCase {
    const char* name;
    int dimX, dimY, dimZ;
    Vector3 origin, direction;
    bool hits;
    // Both points are shifted by half a voxel: with 11 voxels the planes x = 0 and x = 10 come
    // back as 0.5 and 10.5, and an origin at y = 5 as 5.5. They are expected on a miss too.
    Vector3 entry, exit;
};

std::ostream& operator<<(std::ostream& out, const ClipCase& c) {
    return out << c.name;
}

class ClipRayTest : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipRayTest, WritesBothPointsAndTestsThemAgainstTheGrid) {
    const ClipCase& c = GetParam();
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, c.dimX, c.dimY, c.dimZ,
                                 std::vector<int16_t>(size_t(c.dimX) * c.dimY * c.dimZ, 1)));
    // No case expects -99, so a point that clipRay leaves unwritten shows up, also when the ray
    // misses.
    Vector3 entry(-99, -99, -99);
    Vector3 exit(-99, -99, -99);
    EXPECT_EQ(volume.clipRay(c.origin.x, c.origin.y, c.origin.z, c.direction.x, c.direction.y,
                             c.direction.z, entry, exit),
              c.hits);
    // A few units in the last place are tolerated. BelowTheBox shows why: in single precision
    // -0.6f + 0.5f is not equal to -0.1f.
    EXPECT_FLOAT_EQ(entry.x, c.entry.x);
    EXPECT_FLOAT_EQ(entry.y, c.entry.y);
    EXPECT_FLOAT_EQ(entry.z, c.entry.z);
    EXPECT_FLOAT_EQ(exit.x, c.exit.x);
    EXPECT_FLOAT_EQ(exit.y, c.exit.y);
    EXPECT_FLOAT_EQ(exit.z, c.exit.z);
}

INSTANTIATE_TEST_SUITE_P(
    Rays, ClipRayTest,
    testing::Values(
        ClipCase{"AlongX",
                 11,
                 11,
                 11,
                 {-10, 5, 5},
                 {1, 0, 0},
                 true,
                 {0.5f, 5.5f, 5.5f},
                 {10.5f, 5.5f, 5.5f}},
        ClipCase{"BoxBehindOrigin",
                 11,
                 11,
                 11,
                 {20, 5, 5},
                 {1, 0, 0},
                 true,
                 {0.5f, 5.5f, 5.5f},
                 {10.5f, 5.5f, 5.5f}},
        ClipCase{"AgainstX",
                 11,
                 11,
                 11,
                 {3, 5, 5},
                 {-1, 0, 0},
                 true,
                 {10.5f, 5.5f, 5.5f},
                 {0.5f, 5.5f, 5.5f}},
        ClipCase{"HalfVoxelAbove",
                 11,
                 11,
                 11,
                 {-10, 10.4f, 5},
                 {1, 0, 0},
                 true,
                 {0.5f, 10.9f, 5.5f},
                 {10.5f, 10.9f, 5.5f}},
        ClipCase{"MoreThanHalfVoxelAbove",
                 11,
                 11,
                 11,
                 {-10, 10.6f, 5},
                 {1, 0, 0},
                 false,
                 {0.5f, 11.1f, 5.5f},
                 {10.5f, 11.1f, 5.5f}},
        ClipCase{"OneVoxelAbove",
                 11,
                 11,
                 11,
                 {-10, 11, 5},
                 {1, 0, 0},
                 false,
                 {0.5f, 11.5f, 5.5f},
                 {10.5f, 11.5f, 5.5f}},
        ClipCase{"BelowTheBox",
                 11,
                 11,
                 11,
                 {-10, 5, -0.6f},
                 {1, 0, 0},
                 false,
                 {0.5f, 5.5f, -0.1f},
                 {10.5f, 5.5f, -0.1f}},
        ClipCase{"Diagonal",
                 11,
                 11,
                 11,
                 {-5, -5, -5},
                 {1, 1, 1},
                 true,
                 {0.5f, 0.5f, 0.5f},
                 {10.5f, 10.5f, 10.5f}},
        // The slabs do not overlap: no tnear/tfar test, the range test of the entry refuses it.
        ClipCase{"MissesACorner",
                 11,
                 11,
                 11,
                 {-10, 5, 5},
                 {1, 1, 0},
                 false,
                 {0.5f, 15.5f, 5.5f},
                 {-4.5f, 10.5f, 5.5f}},
        ClipCase{"TouchesACorner",
                 11,
                 11,
                 11,
                 {-10, 0, 5},
                 {1, 1, 0},
                 true,
                 {0.5f, 10.5f, 5.5f},
                 {0.5f, 10.5f, 5.5f}},
        // Each axis uses its own size.
        ClipCase{"BoxDiagonal",
                 5,
                 7,
                 9,
                 {-1, -1, -1},
                 {1, 1, 1},
                 true,
                 {0.5f, 0.5f, 0.5f},
                 {4.5f, 4.5f, 4.5f}},
        ClipCase{
            "AlongY", 5, 7, 9, {2, -3, 4}, {0, 1, 0}, true, {2.5f, 0.5f, 4.5f}, {2.5f, 6.5f, 4.5f}},
        ClipCase{"AgainstZScaled",
                 5,
                 7,
                 9,
                 {1, 1, 20},
                 {0, 0, -2},
                 true,
                 {1.5f, 1.5f, 8.5f},
                 {1.5f, 1.5f, 0.5f}},
        ClipCase{"ZeroDirectionInside",
                 5,
                 7,
                 9,
                 {1, 2, 3},
                 {0, 0, 0},
                 true,
                 {1.5f, 2.5f, 3.5f},
                 {1.5f, 2.5f, 3.5f}},
        ClipCase{"ZeroDirectionOutside",
                 5,
                 7,
                 9,
                 {1, 7, 3},
                 {0, 0, 0},
                 false,
                 {1.5f, 7.5f, 3.5f},
                 {1.5f, 7.5f, 3.5f}}),
    [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST(Accessors, LoadedFlagAndTableAddress) {
    VolData volume;
    EXPECT_FALSE(volume.isLoaded());
    const TransferEntry* before = volume.getTransferTable();
    ASSERT_TRUE(TestVolume::load(volume, 2, 2, 2, TestVolume::noise(8, 1)));
    EXPECT_TRUE(volume.isLoaded());
    // The table lives inside the object: renderers may keep its address across loads.
    EXPECT_EQ(volume.getTransferTable(), before);
}
