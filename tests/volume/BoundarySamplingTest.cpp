// Sampling exactly on the boundary of the grid: every face, edge and corner, just inside and
// just outside, for single voxels, stored gradients and both trilinear queries. Meant to run
// under AddressSanitizer as well, where a range test that is one too loose reads past the
// buffers even when the value it returns happens to look right.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestVolume.h"
#include "VolData.h"

namespace {

struct Shape {
    const char* name;
    int dimX, dimY, dimZ;
};

std::ostream& operator<<(std::ostream& out, const Shape& s) {
    return out << s.name;
}

// Density 1000x + 100y + 10z: linear, so a trilinear blend anywhere inside returns the field
// itself, and every axis has its own weight, so a neighbour read along the wrong axis shows.
int field(int x, int y, int z) {
    return 1000 * x + 100 * y + 10 * z;
}

// The stored gradient by its definition: central differences with -1 outside the grid,
// normalised with the length in double precision.
Vector3 gradientByDefinition(const Shape& s, int x, int y, int z) {
    auto at = [&](int i, int j, int k) {
        const bool inside = i >= 0 && j >= 0 && k >= 0 && i < s.dimX && j < s.dimY && k < s.dimZ;
        return inside ? field(i, j, k) : -1;
    };
    const float d[3] = {float((at(x + 1, y, z) - at(x - 1, y, z)) * 0.5),
                        float((at(x, y + 1, z) - at(x, y - 1, z)) * 0.5),
                        float((at(x, y, z + 1) - at(x, y, z - 1)) * 0.5)};
    const double length =
        std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
    if (!(length > 0.0)) return {};
    const double inverse = 1.0 / length;
    return {float(d[0] * inverse), float(d[1] * inverse), float(d[2] * inverse)};
}

// The integer positions along an axis of size n that a boundary table needs: one beyond each
// end, both end voxels, and an inner voxel where there is one.
std::vector<int> voxelPositions(int n) {
    std::vector<int> p = {-1, 0};
    if (n > 2) p.push_back(n / 2);
    if (n > 1) p.push_back(n - 1);
    p.push_back(n);
    return p;
}

// The continuous positions: outside below, the lower face, inside the first cell, inside the
// last cell, the largest float below the last voxel plane (the upper face seen from inside),
// the last voxel plane itself, and beyond it.
std::vector<float> pointPositions(int n) {
    const float last = float(n - 1);
    std::vector<float> p = {-1.0f, 0.0f, 0.5f};
    if (n > 2) p.push_back(last - 0.5f);
    p.push_back(std::nextafter(last, 0.0f));
    p.push_back(last);
    p.push_back(float(n));
    return p;
}

// A position is inside the trilinear range when its truncated cell has an upper neighbour.
bool insideCells(float v, int n) {
    const int cell = int(v);
    return v > -1.0f && cell >= 0 && cell < n - 1;
}

class BoundarySamplingTest : public testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        const Shape& s = GetParam();
        std::vector<int16_t> samples;
        for (int z = 0; z < s.dimZ; ++z)
            for (int y = 0; y < s.dimY; ++y)
                for (int x = 0; x < s.dimX; ++x) samples.push_back(int16_t(field(x, y, z)));
        ASSERT_TRUE(TestVolume::load(volume, uint16_t(s.dimX), uint16_t(s.dimY), uint16_t(s.dimZ),
                                     samples));
    }

    VolData volume;
};

TEST_P(BoundarySamplingTest, VoxelsAndStoredGradientsOnEveryFaceEdgeAndCorner) {
    const Shape& s = GetParam();
    for (int x : voxelPositions(s.dimX)) {
        for (int y : voxelPositions(s.dimY)) {
            for (int z : voxelPositions(s.dimZ)) {
                SCOPED_TRACE(testing::Message() << "voxel " << x << ", " << y << ", " << z);
                const bool inside =
                    x >= 0 && y >= 0 && z >= 0 && x < s.dimX && y < s.dimY && z < s.dimZ;
                ASSERT_EQ(volume.getVoxel(x, y, z), inside ? field(x, y, z) : -1);
                if (!inside) continue;
                // Gradients are read only where the voxel query found a density.
                const Vector3 g = volume.getGradient(x, y, z);
                const Vector3 expected = gradientByDefinition(s, x, y, z);
                ASSERT_EQ(g.x, expected.x);
                ASSERT_EQ(g.y, expected.y);
                ASSERT_EQ(g.z, expected.z);
            }
        }
    }
}

TEST_P(BoundarySamplingTest, TrilinearQueriesOnEveryFaceEdgeAndCorner) {
    const Shape& s = GetParam();
    int insideCount = 0;
    for (float x : pointPositions(s.dimX)) {
        for (float y : pointPositions(s.dimY)) {
            for (float z : pointPositions(s.dimZ)) {
                SCOPED_TRACE(testing::Message() << "point " << x << ", " << y << ", " << z);
                const int density = volume.getDensityTrilinear(x, y, z);
                if (!(insideCells(x, s.dimX) && insideCells(y, s.dimY) && insideCells(z, s.dimZ))) {
                    ASSERT_EQ(density, -1);
                    continue;
                }
                ++insideCount;
                // The blend of a linear field is the field; single-precision weights may lose
                // one unit before the truncation.
                const double exact = 1000.0 * x + 100.0 * y + 10.0 * z;
                ASSERT_NEAR(density, exact, 1.0);

                // The gradient blend at a point the density query accepted: on a face the
                // weight of the far neighbours is (nearly) zero, so it is the nearest stored
                // vector, renormalised.
                const Vector3 g = volume.getGradientTrilinear(x, y, z);
                const Vector3 nearest = volume.getGradient(int(std::lround(x)), int(std::lround(y)),
                                                           int(std::lround(z)));
                const bool onGrid = x == std::round(x) && y == std::round(y) && z == std::round(z);
                const float tolerance = onGrid ? 1e-6f : 1e-5f;
                const bool nearGrid = std::fabs(x - std::round(x)) < 1e-3f &&
                                      std::fabs(y - std::round(y)) < 1e-3f &&
                                      std::fabs(z - std::round(z)) < 1e-3f;
                if (nearGrid) {
                    ASSERT_NEAR(g.x, nearest.x, tolerance);
                    ASSERT_NEAR(g.y, nearest.y, tolerance);
                    ASSERT_NEAR(g.z, nearest.z, tolerance);
                } else {
                    ASSERT_NEAR(
                        std::sqrt(double(g.x) * g.x + double(g.y) * g.y + double(g.z) * g.z), 1.0,
                        1e-5);
                }
            }
        }
    }
    // Shapes with an interior cell reach the blends at all; the others have none.
    EXPECT_EQ(insideCount > 0, s.dimX > 1 && s.dimY > 1 && s.dimZ > 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BoundarySamplingTest,
                         testing::Values(Shape{"Box4x3x5", 4, 3, 5}, Shape{"Cube2", 2, 2, 2},
                                         Shape{"Slab3x3x2", 3, 3, 2}, Shape{"Line1x3x1", 1, 3, 1},
                                         Shape{"SingleVoxel", 1, 1, 1}),
                         [](const testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
