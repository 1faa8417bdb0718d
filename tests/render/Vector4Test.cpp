// Vector4: component arithmetic and the four-component normalisation.
#include "Vector4.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks Vector4's operators with values that are exact in binary, so plain equality is enough,
// and then its normalisation against worked results within a small tolerance. The table cases vary
// which components are non-zero, and the last test looks at the length of the camera direction
// alone.
TEST(Vector4Test, AddsSubtractsAndScalesAllFourComponents) {
    const Vector4 a(1.0f, 2.0f, 3.0f, 4.0f), b(0.5f, -1.0f, 2.0f, -4.0f);
    const Vector4 sum = a + b, difference = a - b, scaled = a * 0.5f;
    EXPECT_EQ(sum.x, 1.5f);
    EXPECT_EQ(sum.y, 1.0f);
    EXPECT_EQ(sum.z, 5.0f);
    EXPECT_EQ(sum.w, 0.0f);
    EXPECT_EQ(difference.x, 0.5f);
    EXPECT_EQ(difference.w, 8.0f);
    EXPECT_EQ(scaled.z, 1.5f);
    EXPECT_EQ(scaled.w, 2.0f);
}

// The name becomes the test's suffix, so it must be unique and use only characters allowed in a
// test name.
struct NormaliseCase {
    const char* name;
    Vector4 input;
    Vector4 expected;
};

class Vector4NormaliseTest : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(Vector4NormaliseTest, DividesByTheLengthOverAllFourComponents) {
    // For (0, 0, -1, 1) the length is sqrt(2), giving z = -0.7071; without w it would stay -1.
    const Vector4 n = GetParam().input.normalized();
    EXPECT_NEAR(n.x, GetParam().expected.x, 1e-6f);
    EXPECT_NEAR(n.y, GetParam().expected.y, 1e-6f);
    EXPECT_NEAR(n.z, GetParam().expected.z, 1e-6f);
    EXPECT_NEAR(n.w, GetParam().expected.w, 1e-6f);
}

// The camera's direction (0, 0, -4h, 1): w takes part, so the spatial part is shorter than 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vector4NormaliseTest,
    ::testing::Values(NormaliseCase{"Spatial", {3, 4, 0, 0}, {0.6f, 0.8f, 0, 0}},
                      NormaliseCase{"WTakesPart", {0, 0, -1, 1}, {0, 0, -0.70710678f, 0.70710678f}},
                      NormaliseCase{"CameraDirection",
                                    {0, 0, -512, 1},
                                    {0, 0, float(-512 / std::sqrt(262145.0)),
                                     float(1 / std::sqrt(262145.0))}},
                      NormaliseCase{"AllFour", {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vector4Test, CameraDirectionSpatialLengthIsJustBelowOne) {
    // 4h / sqrt(16 h^2 + 1) for h = 128.
    const Vector4 d = Vector4(0, 0, -512, 1).normalized();
    // The length is about 0.9999981, some 32 float steps below 1, so the strict comparison
    // survives rounding.
    EXPECT_LT(std::fabs(d.z), 1.0f);
    EXPECT_NEAR(std::fabs(d.z), 512.0 / std::sqrt(512.0 * 512.0 + 1.0), 1e-7);
}
