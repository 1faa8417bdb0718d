// Matrix3: storage order, axis-angle rotations and products.
#include "Matrix3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

void expectMatrixNear(const Matrix3& actual, const float (&rows)[3][3]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(actual.at(r, c), rows[r][c], 1e-6f) << "row " << r << " column " << c;
        }
    }
}

constexpr float kHalfPi = float(std::numbers::pi / 2);

}  // namespace

TEST(Matrix3Test, StoresColumnByColumn) {
    Matrix3 m;
    m.at(1, 2) = 7.0f;
    EXPECT_EQ(m.m[3 * 2 + 1], 7.0f);
    EXPECT_EQ(Matrix3().at(0, 0), 1.0f);
    EXPECT_EQ(Matrix3().at(0, 1), 0.0f);
}

struct RotationCase {
    const char* name;
    float axis[3];
    float angle;
    float rows[3][3];
};

class Matrix3RotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(Matrix3RotationTest, IsTheRightHandedRotation) {
    const RotationCase& c = GetParam();
    expectMatrixNear(Matrix3::fromAxisAngle(c.axis[0], c.axis[1], c.axis[2], c.angle), c.rows);
}

// Right-handed: a quarter turn about z maps x to y, about x maps y to z, about y maps z to x.
INSTANTIATE_TEST_SUITE_P(
    Cases, Matrix3RotationTest,
    ::testing::Values(
        RotationCase{"QuarterTurnAboutY", {0, 1, 0}, kHalfPi, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
        RotationCase{"AxisIsNormalised", {0, 5, 0}, kHalfPi, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
        RotationCase{"QuarterTurnAboutZ", {0, 0, 1}, kHalfPi, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        RotationCase{"QuarterTurnAboutX", {1, 0, 0}, kHalfPi, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
        RotationCase{"NegativeAngle", {1, 0, 0}, -kHalfPi, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
        RotationCase{"ZeroAngle", {1, 2, 3}, 0.0f, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        // A third of a turn about the diagonal permutes the axes: x -> y -> z -> x.
        RotationCase{"ThirdTurnAboutDiagonal",
                     {1, 1, 1},
                     float(2 * std::numbers::pi / 3),
                     {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The axis length is the square root of the single-precision sum of squares, rounded to a float;
// the axis is divided by it. For (0.1, 0.2, 0.3) a sum formed in double precision gives a length
// one unit in the last place longer, and every entry shows it.
TEST(Matrix3Test, AxisLengthFromTheSinglePrecisionSumOfSquares) {
    const float x0 = 0.1f, y0 = 0.2f, z0 = 0.3f, angle = 0.8f;
    const float n = float(std::sqrt(double(x0 * x0 + y0 * y0 + z0 * z0)));
    ASSERT_NE(n, float(std::sqrt(double(x0) * x0 + double(y0) * y0 + double(z0) * z0)))
        << "the case must tell the two sums apart";
    const float x = x0 / n, y = y0 / n, z = z0 / n;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const float columns[3][3] = {{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
                                 {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
                                 {t * x * z + s * y, t * y * z - s * x, t * z * z + c}};
    const Matrix3 r = Matrix3::fromAxisAngle(x0, y0, z0, angle);
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(r.at(row, column), columns[column][row])
                << "row " << row << " column " << column;
        }
    }
}

TEST(Matrix3Test, ProductPutsTheLeftFactorLast) {
    Matrix3 a, b;
    // a and b as row-major literals: a = [[1,2,3],[4,5,6],[7,8,9]], b = [[0,1,0],[0,0,1],[1,0,0]].
    const float av[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const float bv[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            a.at(r, c) = av[r][c];
            b.at(r, c) = bv[r][c];
        }
    }
    // a * b permutes a's columns: column c of the product is column (c + 2) % 3 of a.
    expectMatrixNear(a * b, {{3, 1, 2}, {6, 4, 5}, {9, 7, 8}});
    // b * a permutes a's rows: row r of the product is row (r + 1) % 3 of a.
    expectMatrixNear(b * a, {{4, 5, 6}, {7, 8, 9}, {1, 2, 3}});
}
