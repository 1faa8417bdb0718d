// The three-float vector: sum, scaling, and normalisation with the length in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Vector3.h"

// Exact addition and scaling come first, then normalisation by two routes: a table of inputs with
// known results, and general vectors checked for unit length and direction. The table rows reach
// the parameterised test one at a time, each under its own name. The sums and products compare
// with plain equality because all the numbers, such as 1.5 + 0.25 = 1.75, are exact in binary.
TEST(Vector3, SumAndScaleWorkPerComponent) {
    const Vector3 a(1.5f, -2.0f, 4.0f);
    const Vector3 b(0.25f, 8.0f, -4.0f);
    const Vector3 sum = a + b;
    EXPECT_EQ(sum.x, 1.75f);
    EXPECT_EQ(sum.y, 6.0f);
    EXPECT_EQ(sum.z, 0.0f);
    const Vector3 scaled = a * -2.0f;
    EXPECT_EQ(scaled.x, -3.0f);
    EXPECT_EQ(scaled.y, 4.0f);
    EXPECT_EQ(scaled.z, -8.0f);
    const Vector3 zero;
    EXPECT_TRUE(zero.x == 0.0f && zero.y == 0.0f && zero.z == 0.0f);
}

struct NormaliseCase {
    const char* name;
    Vector3 input;
    Vector3 expected;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const NormaliseCase& c) {
    return out << c.name;
}

class Vector3NormaliseTest : public testing::TestWithParam<NormaliseCase> {};

TEST_P(Vector3NormaliseTest, DividesByTheLength) {
    const Vector3 n = GetParam().input.normalized();
    // The comparison allows a few units in the last place, as 0.6 has no exact float. A NaN fails
    // it, so the Zero case also rules out a plain 0 / 0.
    EXPECT_FLOAT_EQ(n.x, GetParam().expected.x);
    EXPECT_FLOAT_EQ(n.y, GetParam().expected.y);
    EXPECT_FLOAT_EQ(n.z, GetParam().expected.z);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Vector3NormaliseTest,
    testing::Values(NormaliseCase{"ThreeFourFive", {3, 4, 0}, {0.6f, 0.8f, 0}},
                    NormaliseCase{"Negative", {0, -2, 0}, {0, -1, 0}},
                    NormaliseCase{
                        "Diagonal", {50.5f, 50.5f, 50.5f}, {0.57735026f, 0.57735026f, 0.57735026f}},
                    NormaliseCase{"Zero", {0, 0, 0}, {0, 0, 0}},
                    // The squares of these underflow (1e-60) or overflow (1e60) in single
                    // precision; in double precision the length is exact enough.
                    NormaliseCase{"Tiny", {1e-30f, 0, 0}, {1, 0, 0}},
                    NormaliseCase{"TinyPair", {3e-25f, -4e-25f, 0}, {0.6f, -0.8f, 0}},
                    NormaliseCase{"Huge", {1e30f, 1e30f, 0}, {0.70710678f, 0.70710678f, 0}},
                    NormaliseCase{"Denormal", {0, 0, 1e-40f}, {0, 0, 1}}),
    [](const testing::TestParamInfo<NormaliseCase>& info) { return std::string(info.param.name); });

TEST(Vector3, NormalisedVectorsHaveUnitLength) {
    const Vector3 inputs[] = {{1, 2, 3}, {-7, 0.5f, 1e3f}, {4095, -1, 2}, {0.1f, 0.2f, 0.3f}};
    for (const Vector3& v : inputs) {
        const Vector3 n = v.normalized();
        EXPECT_NEAR(std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z), 1.0,
                    1e-6);
        // Same direction: the cross product vanishes and the dot product is positive.
        EXPECT_NEAR(n.y * v.z - n.z * v.y, 0.0, 1e-3);
        // Two components are enough because each input has a non-zero z: together they give n =
        // (n.z / v.z) * v.
        EXPECT_NEAR(n.z * v.x - n.x * v.z, 0.0, 1e-3);
        EXPECT_GT(n.x * v.x + n.y * v.y + n.z * v.z, 0.0f);
    }
}
