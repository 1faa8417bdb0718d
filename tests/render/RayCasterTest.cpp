// RayCaster: lifecycle and defaults, setters, view rotation, camera, per-ray compositing
// arithmetic on small hand-made volumes, progress reporting, and identical images for any
// thread count against the plain sequential reference.
#include "RayCaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Matrix3.h"
#include "ProgressLog.h"
#include "ReferenceCaster.h"
#include "RenderTestVolume.h"
#include "VolData.h"

namespace {

constexpr float kHalfPi = float(std::numbers::pi / 2);

// Each test starts and ends without an instance.
class RayCasterTest : public ::testing::Test {
protected:
    void SetUp() override { RayCaster::destroyInstance(); }
    void TearDown() override { RayCaster::destroyInstance(); }
};

void expectVectorNear(const Vector4& actual, const Vector4& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

std::string pixelText(const PixelRGBA& p) {
    return "(" + std::to_string(p.red) + ", " + std::to_string(p.green) + ", " +
           std::to_string(p.blue) + ", " + std::to_string(p.alpha) + ")";
}

// COLORREF layout: red in the lowest byte.
uint32_t colour(int red, int green, int blue) {
    return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
}

ControlPoint point(int density, float alpha, uint32_t rgb) {
    ControlPoint p;
    p.density = density;
    p.alpha = alpha;
    p.colour = rgb;
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle and settings

TEST_F(RayCasterTest, FreshInstanceHasTheDefaults) {
    const RayCaster* caster = RayCaster::instance();
    EXPECT_STREQ(caster->getStatusText(), "RayCaster Initialized!");
    EXPECT_EQ(caster->getMode(), 1);
    EXPECT_EQ(caster->getStepSize(), 1.0f);
    EXPECT_EQ(caster->getHitValue(), 2047);
    EXPECT_FALSE(caster->getTrilinear());
    EXPECT_FALSE(caster->getLight());
    EXPECT_EQ(caster->getImageWidth(), 128);
    EXPECT_EQ(caster->getImageHeight(), 128);
    EXPECT_EQ(caster->getWindowWidth(), 128);
    EXPECT_EQ(caster->getWindowHeight(), 128);
    EXPECT_EQ(caster->getImage(), nullptr);
    EXPECT_EQ(caster->getImageTexture(), uint32_t(-1));
    EXPECT_EQ(caster->getVolume(), nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(caster->getViewMatrix().m[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST_F(RayCasterTest, InstanceIsSingleUntilDestroyed) {
    RayCaster* first = RayCaster::instance();
    EXPECT_EQ(RayCaster::instance(), first);
    first->setMode(3);
    first->setStepSize(0.25f);
    first->setHitValue(5);
    first->setTrilinear(true);
    first->setLight(true);
    first->setImageSize(64, 32);
    first->rotate(Vector4(0, 1, 0, 0.3f));
    RayCaster::destroyInstance();
    RayCaster::destroyInstance();  // nothing to free: no effect
    const RayCaster* fresh = RayCaster::instance();
    EXPECT_EQ(fresh->getMode(), 1);
    EXPECT_EQ(fresh->getStepSize(), 1.0f);
    EXPECT_EQ(fresh->getHitValue(), 2047);
    EXPECT_FALSE(fresh->getTrilinear());
    EXPECT_FALSE(fresh->getLight());
    EXPECT_EQ(fresh->getImageWidth(), 128);
    EXPECT_EQ(fresh->getImage(), nullptr);
    EXPECT_EQ(fresh->getViewMatrix().at(0, 0), 1.0f);
    EXPECT_EQ(fresh->getViewMatrix().at(0, 2), 0.0f);
}

TEST_F(RayCasterTest, SettersStoreTheirValues) {
    RayCaster* caster = RayCaster::instance();
    caster->setWindowSize(400, 300);
    caster->setHitValue(4094);
    caster->setMode(7);
    caster->setImageTexture(42);
    caster->setImageSize(2048, 2048);
    caster->setImageSize(64, 32);
    EXPECT_EQ(caster->getWindowWidth(), 400);
    EXPECT_EQ(caster->getWindowHeight(), 300);
    EXPECT_EQ(caster->getHitValue(), 4094);
    EXPECT_EQ(caster->getMode(), 7);
    EXPECT_EQ(caster->getImageTexture(), 42u);
    EXPECT_EQ(caster->getImageWidth(), 64);
    EXPECT_EQ(caster->getImageHeight(), 32);
    EXPECT_NE(caster->getImage(), nullptr);
}

struct StepCase {
    const char* name;
    float value;
    float stored;
};

class RayCasterStepTest : public RayCasterTest, public ::testing::WithParamInterface<StepCase> {};

// A march ends only by a positive step, so other values keep the step that was set before.
TEST_P(RayCasterStepTest, TakesOnlyFinitePositiveSteps) {
    RayCaster* caster = RayCaster::instance();
    caster->setStepSize(0.5f);
    caster->setStepSize(GetParam().value);
    EXPECT_EQ(caster->getStepSize(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RayCasterStepTest,
    ::testing::Values(StepCase{"Small", 0.01f, 0.01f}, StepCase{"Preview", 10.0f, 10.0f},
                      StepCase{"Zero", 0.0f, 0.5f}, StepCase{"Negative", -1.0f, 0.5f},
                      StepCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0.5f},
                      StepCase{"Infinite", std::numeric_limits<float>::infinity(), 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RayCasterTest, ImageSizeKeepsSizeAndBufferForNonPositiveSides) {
    RayCaster* caster = RayCaster::instance();
    caster->setImageSize(16, 8);
    const uint8_t* buffer = caster->getImage();
    caster->setImageSize(0, 8);
    caster->setImageSize(16, -3);
    EXPECT_EQ(caster->getImageWidth(), 16);
    EXPECT_EQ(caster->getImageHeight(), 8);
    EXPECT_EQ(caster->getImage(), buffer);
}

// ---------------------------------------------------------------------------------------------
// View rotation and camera

TEST_F(RayCasterTest, QuarterTurnAboutYLooksAlongMinusX) {
    auto volume = RenderTestVolume::layered(8, 8, std::vector<int16_t>(8, 0));
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    caster->rotate(Vector4(0, 1, 0, kHalfPi));
    const Matrix4& m = caster->getViewMatrix();
    const float columns[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(m.at(r, c), columns[c][r], 1e-6f);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.at(3, i), 0.0f);
        EXPECT_EQ(m.at(i, 3), 0.0f);
    }
    EXPECT_EQ(m.at(3, 3), 1.0f);
    Vector4 rowStart, stepX, stepY, direction;
    caster->setupCamera(rowStart, stepX, stepY, direction);
    expectVectorNear(direction, Vector4(-16, 0, 0, 1));  // h = 4
}

TEST_F(RayCasterTest, SuccessiveRotationsMultiplyFromTheLeft) {
    RayCaster* caster = RayCaster::instance();
    const Vector4 first(1, 0, 0, 0.4f), second(0.3f, 1, -0.2f, -1.1f);
    caster->rotate(first);
    caster->rotate(second);
    const Matrix3 expected =
        Matrix3::fromAxisAngle(0.3f, 1, -0.2f, -1.1f) * Matrix3::fromAxisAngle(1, 0, 0, 0.4f);
    const Matrix3 wrongOrder =
        Matrix3::fromAxisAngle(1, 0, 0, 0.4f) * Matrix3::fromAxisAngle(0.3f, 1, -0.2f, -1.1f);
    float differenceToWrongOrder = 0.0f;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(caster->getViewMatrix().at(r, c), expected.at(r, c), 1e-6f);
            differenceToWrongOrder += std::fabs(expected.at(r, c) - wrongOrder.at(r, c));
        }
    }
    EXPECT_GT(differenceToWrongOrder, 0.1f) << "the case must tell the two orders apart";
}

struct CameraCase {
    const char* name;
    int dims[3];
    int image[2];
    Vector4 axisAngle;  // w == 0: identity view
    Vector4 rowStart, stepX, stepY, direction;
};

class RayCasterCameraTest : public RayCasterTest,
                            public ::testing::WithParamInterface<CameraCase> {};

TEST_P(RayCasterCameraTest, PlacesTheImagePlaneAroundTheVolumeCentre) {
    const CameraCase& c = GetParam();
    auto volume = RenderTestVolume::load(
        c.dims[0], c.dims[1], c.dims[2],
        std::vector<int16_t>(size_t(c.dims[0]) * size_t(c.dims[1]) * size_t(c.dims[2]), 0));
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    caster->setImageSize(c.image[0], c.image[1]);
    if (c.axisAngle.w != 0.0f) caster->rotate(c.axisAngle);
    Vector4 rowStart, stepX, stepY, direction;
    caster->setupCamera(rowStart, stepX, stepY, direction);
    expectVectorNear(rowStart, c.rowStart);
    expectVectorNear(stepX, c.stepX);
    expectVectorNear(stepY, c.stepY);
    expectVectorNear(direction, c.direction);
}

// h is half the largest dimension; the plane at z = -4h spans [-h, h]^2, shifted by the
// integer half dimensions; steps are the plane's side over the pixel counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, RayCasterCameraTest,
    ::testing::Values(CameraCase{"Identity32x32x16",
                                 {32, 32, 16},
                                 {16, 16},
                                 {},
                                 {0, 0, -56, 1},
                                 {2, 0, 0, 0},
                                 {0, 2, 0, 0},
                                 {0, 0, -64, 1}},
                      CameraCase{"OddDimensionsUseIntegerHalves",
                                 {11, 11, 11},
                                 {11, 11},
                                 {},
                                 {-0.5f, -0.5f, -17, 1},
                                 {1, 0, 0, 0},
                                 {0, 1, 0, 0},
                                 {0, 0, -22, 1}},
                      CameraCase{"NonSquareImage",
                                 {8, 16, 4},
                                 {32, 4},
                                 {},
                                 {-4, 0, -30, 1},
                                 {0.5f, 0, 0, 0},
                                 {0, 4, 0, 0},
                                 {0, 0, -32, 1}},
                      // A quarter turn about y maps view x to volume -z and view z to volume x.
                      CameraCase{"QuarterTurnAboutY",
                                 {16, 16, 16},
                                 {8, 8},
                                 {0, 1, 0, kHalfPi},
                                 {-32 + 8, -8 + 8, 8 + 8, 1},
                                 {0, 0, -2, 0},
                                 {0, 2, 0, 0},
                                 {-32, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// One ray: the three compositing modes on layered volumes (densities change along z only).
// The ray runs down the middle column (x = y = 1 of 3 x 3) along -z: its samples are the
// voxels dimZ - 1, dimZ - 2, ... (entry at z = dimZ - 0.5, exit at 0.5), and where the density
// changes along z the gradient is (0, 0, +-1). A direction w of 0 gives sigma = 1 exactly; a
// direction (0, 0, -1, 1) is normalised over all four components to sigma = 1 / sqrt(2).

struct RayCase {
    const char* name;
    int mode;
    std::vector<int16_t> layers;
    std::vector<ControlPoint> points;  // empty: the grey ramp of the load
    Vector4 direction;
    bool light;
    int hitValue;
    float step;
    PixelRGBA expected;
};

class RayCasterRayTest : public RayCasterTest, public ::testing::WithParamInterface<RayCase> {};

TEST_P(RayCasterRayTest, ComposesTheSamplesAlongTheRay) {
    const RayCase& c = GetParam();
    auto volume = RenderTestVolume::layered(3, 3, c.layers);
    std::vector<ControlPoint> points = c.points;
    if (!points.empty()) volume->buildTransferTable(0, 4095, points.data(), int(points.size()));
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    caster->setLight(c.light);
    caster->setHitValue(c.hitValue);
    caster->setStepSize(c.step);
    const Vector4 origin(1, 1, 40, 1);
    const PixelRGBA actual = c.mode == 2   ? caster->castMaxIntensity(origin, c.direction)
                             : c.mode == 3 ? caster->castComposite(origin, c.direction)
                                           : caster->castFirstHit(origin, c.direction);
    EXPECT_EQ(actual, c.expected) << "got " << pixelText(actual) << ", expected "
                                  << pixelText(c.expected);
}

const Vector4 kDown(0, 0, -1, 0);
const Vector4 kDownW(0, 0, -1, 1);
// Table entries used below (range 0..4095):
// one point at 1000, alpha 0.5, red 200 -> entry 1000 = (200, 0, 0, 128), entry 0 alpha 0.
const std::vector<ControlPoint> kHalfRed{point(1000, 0.5f, colour(200, 0, 0))};
// one point at 1000, alpha 1 -> entry 1000 = (100, 0, 0, 255).
const std::vector<ControlPoint> kOpaqueRed100{point(1000, 1.0f, colour(100, 0, 0))};
// -> entry 1000 = (200, 100, 50, 128).
const std::vector<ControlPoint> kHalfBrown{point(1000, 0.5f, colour(200, 100, 50))};
// a point at 0 -> entry 0 = (200, 100, 50, 255).
const std::vector<ControlPoint> kBrownAtZero{point(0, 1.0f, colour(200, 100, 50))};
// -> entry 1001 = (200, 0, 0, 64): alpha 0.5 * 1001 / 2000 = 0.25025 of 255, plus 0.5.
const std::vector<ControlPoint> kRedRamp{point(2000, 0.5f, colour(200, 0, 0))};
// -> entry 1001 = (200, 0, 0, 255).
const std::vector<ControlPoint> kOpaqueRed200{point(1000, 1.0f, colour(200, 0, 0))};

INSTANTIATE_TEST_SUITE_P(
    Composite, RayCasterRayTest,
    ::testing::Values(
        // 200 * 128/255 + 200 * 128/255 * 127/255 = 150.39.
        RayCase{"TwoHalfOpaqueSamples",
                3,
                {0, 0, 0, 1000, 1000, 0},
                kHalfRed,
                kDown,
                false,
                2047,
                1.0f,
                {150, 0, 0, 255}},
        // One sample is not two: 200 * 128/255 = 100.39.
        RayCase{"OneHalfOpaqueSample",
                3,
                {0, 0, 0, 0, 0, 1000},
                kHalfRed,
                kDown,
                false,
                2047,
                1.0f,
                {100, 0, 0, 255}},
        // (100 + 255) * 1 = 355 is clamped; green and blue get the white highlight alone.
        RayCase{"HighlightSaturates",
                3,
                {0, 0, 0, 0, 0, 1000},
                kOpaqueRed100,
                kDown,
                true,
                2047,
                1.0f,
                {255, 255, 255, 255}},
        // sigma = 1/sqrt(2): 100 * 0.7071 = 70.7.
        RayCase{"ShadedBySigma",
                3,
                {0, 0, 0, 0, 0, 1000},
                kOpaqueRed100,
                kDownW,
                false,
                2047,
                1.0f,
                {70, 0, 0, 255}},
        // (100 + 255 * sigma^16) * sigma = (100 + 0.996) * 0.7071 = 71.4; green 0.70.
        RayCase{"HighlightWithSixteenthPower",
                3,
                {0, 0, 0, 0, 0, 1000},
                kOpaqueRed100,
                kDownW,
                true,
                2047,
                1.0f,
                {71, 0, 0, 255}},
        RayCase{"TransparentMaterialIsBlack",
                3,
                {0, 0, 0, 0, 0, 0},
                kHalfRed,
                kDown,
                false,
                2047,
                1.0f,
                {0, 0, 0, 255}},
        // Entry and exit coincide in a volume one voxel deep: no sample.
        RayCase{"EmptyRay", 3, {1000}, kOpaqueRed100, kDown, false, 2047, 1.0f, {0, 0, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    MaxIntensity, RayCasterRayTest,
    ::testing::Values(
        // (200, 100, 50) * 128/255, truncated; the alpha stays the table's.
        RayCase{"WeightedByItsAlpha",
                2,
                {0, 500, 1000, 700, 0, 0},
                kHalfBrown,
                kDown,
                false,
                2047,
                1.0f,
                {100, 50, 25, 128}},
        // Not shaded: the direction's w and the light change nothing.
        RayCase{"NotShaded",
                2,
                {0, 500, 1000, 700, 0, 0},
                kHalfBrown,
                kDownW,
                true,
                2047,
                1.0f,
                {100, 50, 25, 128}},
        RayCase{"NothingAboveZeroGivesEntryZero",
                2,
                {0, 0, 0, 0},
                kBrownAtZero,
                kDown,
                false,
                2047,
                1.0f,
                {200, 100, 50, 255}},
        RayCase{"EmptyRayGivesEntryZero",
                2,
                {1000},
                kBrownAtZero,
                kDown,
                false,
                2047,
                1.0f,
                {200, 100, 50, 255}},
        // Length 20, step 8: samples at z = 20.5, 12.5, 4.5 (voxels 20, 12, 4), then L = -4.
        RayCase{"StepEightTakesTheThirdSample",
                2,
                {0, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                kHalfBrown,
                kDown,
                false,
                2047,
                8.0f,
                {100, 50, 25, 128}},
        RayCase{"StepEightSkipsBetweenSamples",
                2,
                {0, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                kHalfBrown,
                kDown,
                false,
                2047,
                8.0f,
                {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    FirstHit, RayCasterRayTest,
    ::testing::Values(
        RayCase{"EqualToHitValueIsNoHit",
                1,
                {1000, 1000, 1000, 1000, 1000, 1000},
                kRedRamp,
                kDown,
                false,
                1000,
                1.0f,
                {0, 0, 0, 255}},
        RayCase{"AboveHitValueHits",
                1,
                {0, 0, 1001, 1001, 0, 0},
                kRedRamp,
                kDown,
                false,
                1000,
                1.0f,
                {200, 0, 0, 64}},
        // The colour and alpha are the hit density's entry, not the first sample's.
        RayCase{"FirstSampleAboveHitValue",
                1,
                {0, 0, 0, 0, 0, 1001},
                kRedRamp,
                kDown,
                false,
                1000,
                1.0f,
                {200, 0, 0, 64}},
        RayCase{"MissIsOpaqueBlack",
                1,
                {0, 0, 0, 0, 0, 0},
                kRedRamp,
                kDown,
                false,
                1000,
                1.0f,
                {0, 0, 0, 255}},
        // 200 * 0.7071 = 141.4.
        RayCase{"ShadedBySigma",
                1,
                {0, 0, 1001, 1001, 0, 0},
                kOpaqueRed200,
                kDownW,
                false,
                1000,
                1.0f,
                {141, 0, 0, 255}},
        // 141.4 + 255 * sigma^8 = 141.4 + 15.9; green and blue 15.9.
        RayCase{"HighlightWithEighthPower",
                1,
                {0, 0, 1001, 1001, 0, 0},
                kOpaqueRed200,
                kDownW,
                true,
                1000,
                1.0f,
                {157, 15, 15, 255}},
        RayCase{"HighlightSaturates",
                1,
                {0, 0, 1001, 1001, 0, 0},
                kOpaqueRed200,
                kDown,
                true,
                1000,
                1.0f,
                {255, 255, 255, 255}},
        // A hit value below every density: the first sample hits.
        RayCase{"NegativeHitValue",
                1,
                {0, 0, 0, 0, 0, 0},
                kBrownAtZero,
                kDown,
                false,
                -5,
                1.0f,
                {200, 100, 50, 255}},
        RayCase{"EmptyRay", 1, {3000}, kOpaqueRed200, kDown, false, 1000, 1.0f, {0, 0, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// A ray that misses the box is opaque black in every mode, whatever the table says.
TEST_F(RayCasterTest, MissedRayIsOpaqueBlackInEveryMode) {
    auto volume = RenderTestVolume::layered(3, 3, {0, 0, 0, 0});
    std::vector<ControlPoint> points = kBrownAtZero;
    volume->buildTransferTable(0, 4095, points.data(), 1);
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    const Vector4 outside(10, 1, 40, 1);
    const PixelRGBA black{0, 0, 0, 255};
    EXPECT_EQ(caster->castFirstHit(outside, kDown), black);
    EXPECT_EQ(caster->castMaxIntensity(outside, kDown), black);
    EXPECT_EQ(caster->castComposite(outside, kDown), black);
    EXPECT_EQ(caster->castMaxIntensity(Vector4(1, 1, 40, 1), kDown),
              (PixelRGBA{200, 100, 50, 255}));
}

// With trilinear filtering the hit point moves back toward the previous sample, to where the
// linear blend of the two densities equals the hit value, before the gradient is read; the
// colour stays that of the hit density. The volume is a ball, so the gradient turns along
// rays that pass beside its centre.
TEST_F(RayCasterTest, FirstHitRefinesTheHitPointBeforeReadingTheGradient) {
    const int n = 20;
    std::vector<int16_t> samples(size_t(n) * n * n);
    for (int z = 0; z < n; ++z) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const double r = std::sqrt((x - 9.5) * (x - 9.5) + (y - 9.5) * (y - 9.5) +
                                           (z - 9.5) * (z - 9.5));
                samples[size_t(x) + size_t(n) * (size_t(y) + size_t(n) * size_t(z))] =
                    int16_t(std::clamp(4000.0 - 400.0 * r, 0.0, 4095.0));
            }
        }
    }
    auto volume = RenderTestVolume::load(n, n, n, samples);
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    caster->setTrilinear(true);
    caster->setHitValue(2100);
    caster->setStepSize(1.5f);
    const TransferEntry* table = volume->getTransferTable();
    int refinedDiffers = 0;
    for (float ox = 2.0f; ox < 17.0f; ox += 0.75f) {
        const Vector4 origin(ox, 28.4f, 60, 1), direction(0, -0.4f, -1, 1);
        // The march written out: find the hit sample and the one before it.
        Vector3 entry, exit;
        ASSERT_TRUE(volume->clipRay(origin.x, origin.y, origin.z, direction.x, direction.y,
                                    direction.z, entry, exit));
        const Vector4 d = direction.normalized();
        const Vector4 s = d * 1.5f;
        float length = std::sqrt((exit.x - entry.x) * (exit.x - entry.x) +
                                 (exit.y - entry.y) * (exit.y - entry.y) +
                                 (exit.z - entry.z) * (exit.z - entry.z));
        Vector3 p = entry;
        int previous = 0, v = -1;
        bool hit = false;
        while (length > 0.0f) {
            v = volume->getDensityTrilinear(p.x, p.y, p.z);
            if (v > 2100) {
                hit = true;
                break;
            }
            previous = v;
            length -= 1.5f;
            p = Vector3(p.x + s.x, p.y + s.y, p.z + s.z);
        }
        const PixelRGBA actual = caster->castFirstHit(origin, direction);
        if (!hit) {
            EXPECT_EQ(actual, (PixelRGBA{0, 0, 0, 255}));
            continue;
        }
        Vector3 q = p;
        if (previous > 0) {
            const float f = float(2100 - v) / float(v - previous);
            q = Vector3(p.x + s.x * f, p.y + s.y * f, p.z + s.z * f);
        }
        auto shadeRed = [&](const Vector3& at) {
            const Vector3 g = volume->getGradientTrilinear(at.x, at.y, at.z);
            return int(table[v].red * std::fabs(d.x * g.x + d.y * g.y + d.z * g.z));
        };
        EXPECT_EQ(actual.red, shadeRed(q)) << "ray at x " << ox;
        EXPECT_EQ(actual.alpha, table[v].alpha);
        if (shadeRed(q) != shadeRed(p)) ++refinedDiffers;
    }
    EXPECT_GT(refinedDiffers, 3) << "the rays must tell a refined from an unrefined hit apart";
}

// ---------------------------------------------------------------------------------------------
// Whole images

// A trilinear first hit whose previous sample lay in a brick the empty-space grid skipped must
// still refine with that sample's density. Layers: 3000 up to z = 15, 1000 above, plus 5 per
// voxel along x so that gradients above the step tilt toward x. With step 0.7 the samples at
// z = 16.5 (density about 1000, its brick skipped for hit value 1100) and 15.8 (about 1400, the
// hit) bracket the step, and the refined point (z about 16.3) has a different gradient.
TEST_F(RayCasterTest, FirstHitAfterASkippedBrickRefinesWithTheSkippedSample) {
    std::vector<int16_t> samples(12 * 3 * 24);
    for (int z = 0; z < 24; ++z) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 12; ++x) {
                samples[size_t(x + 12 * (y + 3 * z))] = int16_t((z <= 15 ? 3000 : 1000) + 5 * x);
            }
        }
    }
    auto volume = RenderTestVolume::load(12, 3, 24, samples);
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    caster->setImageSize(24, 24);
    caster->setTrilinear(true);
    caster->setHitValue(1100);
    caster->setStepSize(0.7f);
    caster->setSkipping(RayCaster::Skipping::Always);
    const std::vector<uint8_t> expected = ReferenceCaster(*caster).image();
    caster->generateImage(false);
    EXPECT_EQ(std::memcmp(caster->getImage(), expected.data(), expected.size()), 0);
    int litPixels = 0;
    for (size_t i = 0; i < expected.size(); i += 4) litPixels += expected[i] > 0;
    EXPECT_GT(litPixels, 20);
}

namespace {

// A phantom with a transfer function that makes composite pictures show several materials.
struct PhantomScene {
    std::unique_ptr<VolData> volume = RenderTestVolume::phantom(32, 32, 24);
    PhantomScene() {
        std::vector<ControlPoint> points{
            point(900, 0.0f, colour(0, 0, 0)), point(1100, 0.08f, colour(230, 170, 140)),
            point(1950, 0.3f, colour(220, 40, 40)), point(3000, 0.9f, colour(255, 255, 240))};
        volume->buildTransferTable(0, 4095, points.data(), int(points.size()));
    }
};

}  // namespace

struct FrameCase {
    int mode;
    bool trilinear;
    bool light;
};

class RayCasterFrameTest : public RayCasterTest, public ::testing::WithParamInterface<FrameCase> {};

// Every thread count gives exactly the pixels of the plain sequential loop; modes other than
// 2 and 3 render as first hit.
TEST_P(RayCasterFrameTest, MatchesTheSequentialReferenceForAnyThreadCount) {
    PhantomScene scene;
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(scene.volume.get());
    caster->setImageSize(48, 40);
    caster->setMode(GetParam().mode);
    caster->setTrilinear(GetParam().trilinear);
    caster->setLight(GetParam().light);
    caster->setStepSize(0.5f);
    caster->setHitValue(1500);
    caster->rotate(Vector4(1, 0.5f, 0, -0.7f));
    const std::vector<uint8_t> expected = ReferenceCaster(*caster).image();
    for (RayCaster::Skipping skipping : {RayCaster::Skipping::Never, RayCaster::Skipping::Always}) {
        caster->setSkipping(skipping);
        uint64_t samples = 0;
        for (int threads : {1, 2, 3, 0}) {
            caster->setThreadCount(threads);
            caster->generateImage(false);
            ASSERT_EQ(std::memcmp(caster->getImage(), expected.data(), expected.size()), 0)
                << "threads " << threads << " skipping " << int(skipping);
            if (samples != 0) {
                EXPECT_EQ(caster->getSampleCount(), samples);
            }
            samples = caster->getSampleCount();
        }
    }
    if (GetParam().mode != 2 && GetParam().mode != 3) {
        caster->setMode(1);
        caster->generateImage(false);
        EXPECT_EQ(std::memcmp(caster->getImage(), expected.data(), expected.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RayCasterFrameTest,
                         ::testing::Values(FrameCase{1, false, false}, FrameCase{1, true, false},
                                           FrameCase{1, false, true}, FrameCase{1, true, true},
                                           FrameCase{2, false, false}, FrameCase{2, true, false},
                                           FrameCase{3, false, false}, FrameCase{3, true, false},
                                           FrameCase{3, false, true}, FrameCase{3, true, true},
                                           FrameCase{0, true, true}, FrameCase{4, false, false},
                                           FrameCase{7, true, false}, FrameCase{-1, false, true}),
                         [](const auto& info) {
                             const int mode = info.param.mode;
                             return "Mode" +
                                    (mode < 0 ? "Minus" + std::to_string(-mode)
                                              : std::to_string(mode)) +
                                    (info.param.trilinear ? "Tri" : "") +
                                    (info.param.light ? "Light" : "");
                         });

// The image equals one castX call per pixel in a plain loop with repeated float additions.
TEST_F(RayCasterTest, EachPixelIsTheModesCastOfItsRay) {
    PhantomScene scene;
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(scene.volume.get());
    caster->setImageSize(24, 20);
    caster->setTrilinear(true);
    caster->rotate(Vector4(0, 1, 0, 0.9f));
    for (int mode : {1, 2, 3}) {
        caster->setMode(mode);
        caster->generateImage(false);
        Vector4 rowStart, stepX, stepY, direction;
        caster->setupCamera(rowStart, stepX, stepY, direction);
        for (int j = 0; j < 20; ++j) {
            Vector4 p = rowStart;
            for (int i = 0; i < 24; ++i) {
                const PixelRGBA e = mode == 2   ? caster->castMaxIntensity(p, direction)
                                    : mode == 3 ? caster->castComposite(p, direction)
                                                : caster->castFirstHit(p, direction);
                const uint8_t* a = caster->getImage() + 4 * (j * 24 + i);
                ASSERT_EQ((PixelRGBA{a[0], a[1], a[2], a[3]}), e)
                    << "mode " << mode << " pixel " << i << ", " << j;
                p = p + stepX;
            }
            rowStart = rowStart + stepY;
        }
    }
}

TEST_F(RayCasterTest, RowZeroIsCastFromTheBottomOfTheView) {
    // Dense material only in the lower half (y < 8) of a 16^3 volume: with the identity view
    // the lower image rows show it and the upper rows miss it.
    std::vector<int16_t> samples(16 * 16 * 16, 0);
    for (int z = 0; z < 16; ++z) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 4; ++x) samples[size_t(x + 16 * (y + 16 * z))] = 4000;
        }
    }
    auto volume = RenderTestVolume::load(16, 16, 16, samples);
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    caster->setImageSize(16, 16);
    caster->generateImage(false);
    const uint8_t* image = caster->getImage();
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) {
            const uint8_t* p = image + 4 * (j * 16 + i);
            const bool lit = p[0] > 0;
            EXPECT_EQ(lit, j < 8 && i < 4) << "pixel " << i << ", " << j;
            EXPECT_EQ(p[3], 255);
        }
    }
}

struct SampleCountCase {
    const char* name;
    int mode;
    int depth;
    int16_t density;
    std::vector<ControlPoint> points;
    float step;
    uint64_t samplesPerRay;
};

class RayCasterSampleCountTest : public RayCasterTest,
                                 public ::testing::WithParamInterface<SampleCountCase> {};

// A cube volume with an image of one pixel per voxel column: every ray runs along -z through
// the whole depth (length depth - 1), so the samples each ray takes are known.
TEST_P(RayCasterSampleCountTest, CountsTheSamplesEachRayTakes) {
    const SampleCountCase& c = GetParam();
    auto volume = RenderTestVolume::load(
        c.depth, c.depth, c.depth,
        std::vector<int16_t>(size_t(c.depth) * c.depth * c.depth, c.density));
    std::vector<ControlPoint> points = c.points;
    if (!points.empty()) volume->buildTransferTable(0, 4095, points.data(), int(points.size()));
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    caster->setMode(c.mode);
    caster->setStepSize(c.step);
    caster->setImageSize(c.depth, c.depth);
    caster->setThreadCount(2);
    // Samples the empty-space grid shows to be irrelevant still count.
    for (RayCaster::Skipping skipping : {RayCaster::Skipping::Never, RayCaster::Skipping::Always}) {
        caster->setSkipping(skipping);
        caster->generateImage(false);
        EXPECT_EQ(caster->getSampleCount(),
                  c.samplesPerRay * uint64_t(c.depth) * uint64_t(c.depth));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RayCasterSampleCountTest,
    ::testing::Values(
        // Length 20, step 8: L = 20, 12, 4 take samples, -4 ends.
        SampleCountCase{"StepEightOverTwenty", 2, 21, 0, {}, 8.0f, 3},
        SampleCountCase{"StepTwoOverSeven", 2, 8, 0, {}, 2.0f, 4},
        // An opaque first sample leaves no transparency: the march stops before the second.
        SampleCountCase{
            "CompositeStopsWhenOpaque", 3, 8, 1000, {point(1000, 1.0f, 0xFFFFFF)}, 2.0f, 1},
        SampleCountCase{
            "CompositeThroughTransparent", 3, 8, 1000, {point(1000, 0.0f, 0xFFFFFF)}, 2.0f, 4},
        // First hit returns at the hit.
        SampleCountCase{"FirstHitStopsAtTheHit", 1, 8, 3000, {}, 2.0f, 1},
        SampleCountCase{"FirstHitWithoutHit", 1, 8, 100, {}, 2.0f, 4},
        // A step too small to shorten the ray in float arithmetic would never end the march.
        SampleCountCase{"StepTooSmallTakesNoSample", 2, 21, 0, {}, 1e-7f, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProgressCase {
    int height;
    int threads;
};

class RayCasterProgressTest : public RayCasterTest,
                              public ::testing::WithParamInterface<ProgressCase> {};

// Label, range 0..height-1, one position per row in row order, then 0 and "Progress", all from
// the calling thread; when a row's position arrives, that row and all before it are final.
TEST_P(RayCasterProgressTest, ReportsEveryRowInOrderFromTheCallingThread) {
    const int height = GetParam().height;
    PhantomScene scene;
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(scene.volume.get());
    caster->setImageSize(20, height);
    caster->setMode(3);
    caster->setStepSize(0.5f);
    caster->setThreadCount(GetParam().threads);
    caster->setSkipping(RayCaster::Skipping::Always);
    const std::vector<uint8_t> expected = ReferenceCaster(*caster).image();
    ProgressLog bar, label;
    int checkedPositions = 0;
    bar.onPosition = [&](int position) {
        if (checkedPositions++ >= height) return;  // the final reset to 0
        EXPECT_EQ(std::memcmp(caster->getImage(), expected.data(), size_t(position + 1) * 20 * 4),
                  0)
            << "rows up to " << position << " must be cast when their position is reported";
    };
    caster->setProgressBar(&bar);
    caster->setProgressLabel(&label);
    std::mutex castersMutex;
    std::set<std::thread::id> casters;
    caster->setRowStartHook([&](int) {
        const std::lock_guard<std::mutex> lock(castersMutex);
        casters.insert(std::this_thread::get_id());
    });
    caster->generateImage(true);
    caster->setRowStartHook(nullptr);

    // The calling thread only reports: a slow repaint there must not hold back any row.
    EXPECT_EQ(casters.count(std::this_thread::get_id()), 0u);
    if (GetParam().threads > 0) {
        EXPECT_LE(casters.size(), size_t(GetParam().threads));
    }
    std::vector<std::string> expectedBar{"range:0.." + std::to_string(height - 1)};
    for (int j = 0; j < height; ++j) expectedBar.push_back("pos:" + std::to_string(j));
    expectedBar.push_back("pos:0");
    EXPECT_EQ(bar.events(), expectedBar);
    EXPECT_EQ(label.events(),
              (std::vector<std::string>{"label:Generating image...", "label:Progress"}));
    EXPECT_TRUE(bar.allFromCreatingThread());
    EXPECT_TRUE(label.allFromCreatingThread());
    EXPECT_EQ(std::memcmp(caster->getImage(), expected.data(), expected.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RayCasterProgressTest,
                         ::testing::Values(ProgressCase{1, 1}, ProgressCase{1, 3},
                                           ProgressCase{7, 1}, ProgressCase{7, 2},
                                           ProgressCase{64, 2}, ProgressCase{64, 4},
                                           ProgressCase{64, 0}),
                         [](const auto& info) {
                             return "Height" + std::to_string(info.param.height) + "Threads" +
                                    std::to_string(info.param.threads);
                         });

TEST_F(RayCasterTest, PreviewReportsNothing) {
    PhantomScene scene;
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(scene.volume.get());
    ProgressLog bar, label;
    caster->setProgressBar(&bar);
    caster->setProgressLabel(&label);
    caster->setImageSize(16, 16);
    caster->generateImage(false);
    EXPECT_TRUE(bar.events().empty());
    EXPECT_TRUE(label.events().empty());
}

TEST_F(RayCasterTest, ProgressWithoutSinksStillCasts) {
    PhantomScene scene;
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(scene.volume.get());
    caster->setImageSize(16, 12);
    const std::vector<uint8_t> expected = ReferenceCaster(*caster).image();
    caster->generateImage(true);
    EXPECT_EQ(std::memcmp(caster->getImage(), expected.data(), expected.size()), 0);
}

TEST_F(RayCasterTest, WithoutBufferAllocatesItAtTheCurrentSize) {
    PhantomScene scene;
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(scene.volume.get());
    ASSERT_EQ(caster->getImage(), nullptr);
    caster->generateImage(false);
    ASSERT_NE(caster->getImage(), nullptr);
    const std::vector<uint8_t> expected = ReferenceCaster(*caster).image();
    ASSERT_EQ(expected.size(), size_t(128 * 128 * 4));
    EXPECT_EQ(std::memcmp(caster->getImage(), expected.data(), expected.size()), 0);
}

TEST_F(RayCasterTest, SmallerImageAfterALargeOneIsCastAtTheNewSize) {
    PhantomScene scene;
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(scene.volume.get());
    caster->setImageSize(2048, 2048);
    caster->setImageSize(64, 64);
    caster->generateImage(false);
    const std::vector<uint8_t> expected = ReferenceCaster(*caster).image();
    ASSERT_EQ(expected.size(), size_t(16384));
    EXPECT_EQ(std::memcmp(caster->getImage(), expected.data(), expected.size()), 0);
}

TEST_F(RayCasterTest, WithoutLoadedVolumeDoesNothing) {
    VolData empty;
    RayCaster* caster = RayCaster::instance();
    ProgressLog bar;
    caster->setProgressBar(&bar);
    caster->generateImage(true);
    caster->setVolume(&empty);
    caster->generateImage(true);
    EXPECT_EQ(caster->getImage(), nullptr);
    EXPECT_TRUE(bar.events().empty());
}

// An axis of a single voxel has no trilinear cell, as for the volume's own sampler: a trilinear
// frame of such a volume shows nothing in any mode and reads nothing beyond its samples, also
// from oblique views, where rounding puts sample positions just below 0 on that axis.
TEST_F(RayCasterTest, AxisOfOneVoxelHasNoTrilinearCells) {
    struct Shape {
        int x, y, z;
    };
    const Vector4 views[] = {Vector4(1, 0.3f, 0, 0.8f),     Vector4(0, 1, 0.2f, 2.0f),
                             Vector4(0.4f, 0.2f, 1, -1.1f), Vector4(1, 1, 1, 0.5f),
                             Vector4(1, 0, 0, kHalfPi),     Vector4(0, 1, 0, -kHalfPi)};
    for (const Shape s : {Shape{12, 1, 15}, Shape{1, 9, 11}, Shape{10, 7, 1}}) {
        // Bright and opaque through the grey ramp everywhere.
        auto volume = RenderTestVolume::load(s.x, s.y, s.z,
                                             std::vector<int16_t>(size_t(s.x * s.y * s.z), 3000));
        for (int mode : {1, 2, 3}) {
            for (const Vector4& view : views) {
                RayCaster::destroyInstance();
                RayCaster* caster = RayCaster::instance();
                caster->setVolume(volume.get());
                caster->setImageSize(32, 32);
                caster->setMode(mode);
                caster->setTrilinear(true);
                caster->setStepSize(0.25f);
                caster->setHitValue(1000);
                caster->rotate(view);
                caster->generateImage(false);
                const uint8_t* image = caster->getImage();
                int lit = 0;
                for (size_t i = 0; i < size_t(32 * 32 * 4); i += 4) {
                    lit += image[i] != 0 || image[i + 1] != 0 || image[i + 2] != 0;
                }
                EXPECT_EQ(lit, 0) << s.x << "x" << s.y << "x" << s.z << " mode " << mode
                                  << " view (" << view.x << ", " << view.y << ", " << view.z << ", "
                                  << view.w << ")";
            }
        }
    }
}
