// RayCaster pictures of the demo head phantom compared exactly with stored golden images.
// TESSARON_UPDATE_GOLDEN=1 rewrites the goldens; on a mismatch the expected, actual and diff
// pictures are written to the test's temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PngImage.h"
#include "RayCaster.h"
#include "RenderTestVolume.h"
#include "VolData.h"

namespace {

// Renders one small phantom under each entry of a table of caster settings and demands that every
// byte of the picture equals a stored PNG. The entry's name ties things together: it names the
// golden file, the pictures written on a mismatch and, with its dashes replaced, the test itself.
// The volume is built once and shared by the cases, so each case sets the colour table it needs
// before casting. The caster is destroyed after each case, so no mode, light or rotation carries
// over to the next.
struct GoldenCase {
    const char* name;
    int mode;
    bool trilinear;
    bool light;
    float step;
    int hitValue;
    std::vector<Vector4> rotations;
};

// Packs red into the lowest byte and blue into the third: 230, 170, 140 becomes 0x8CAAE6.
ControlPoint point(int density, float alpha, int red, int green, int blue) {
    ControlPoint p;
    p.density = density;
    p.alpha = alpha;
    p.colour = uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
    return p;
}

// Both pictures must have the same size and four channels, since b is indexed with a's dimensions;
// the test asserts this before calling.
PngImage diffImage(const PngImage& a, const PngImage& b) {
    PngImage diff(a.width, a.height, 3);
    for (size_t i = 0, n = size_t(a.width) * size_t(a.height); i < n; ++i) {
        // The largest difference over the four channels, alpha included: a difference of 1 gives
        // red 68, and 48 or more reaches the cap of 255.
        int largest = 0;
        for (int c = 0; c < 4; ++c) {
            largest =
                std::max(largest, std::abs(int(a.pixels[4 * i + c]) - int(b.pixels[4 * i + c])));
        }
        // Any difference shows red, brighter with its size.
        diff.pixels[3 * i] = uint8_t(largest == 0 ? 0 : std::min(255, 64 + 4 * largest));
        // Green and blue carry the first picture at a quarter of its brightness (255 becomes 63),
        // so that a red spot can be placed on the anatomy.
        diff.pixels[3 * i + 1] = uint8_t(a.pixels[4 * i + 1] / 4);
        diff.pixels[3 * i + 2] = uint8_t(a.pixels[4 * i + 2] / 4);
    }
    return diff;
}

class RayCasterGoldenTest : public ::testing::TestWithParam<GoldenCase> {
protected:
    void TearDown() override { RayCaster::destroyInstance(); }
};

}  // namespace

TEST_P(RayCasterGoldenTest, MatchesTheGoldenImage) {
    const GoldenCase& c = GetParam();
    // Static, so the first case to run builds the phantom and later ones in the same process reuse
    // it.
    static std::unique_ptr<VolData> volume;
    if (!volume) volume = RenderTestVolume::phantom(48, 48, 32);
    // Both branches set a table because the shared volume may still hold the one of an earlier
    // case: without the grey ramp, a first-hit case run after a composite one would use the tissue
    // colours.
    if (c.mode == 3) {
        // Skin faint, brain and lesions tinted, bone nearly opaque.
        std::vector<ControlPoint> points{
            point(900, 0.0f, 0, 0, 0), point(1050, 0.05f, 230, 170, 140),
            point(1500, 0.1f, 200, 120, 120), point(2000, 0.4f, 220, 40, 40),
            point(3000, 0.9f, 255, 255, 240)};
        volume->buildTransferTable(0, 4095, points.data(), int(points.size()));
    } else {
        volume->setGreyRamp(0, 4095);
    }
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    caster->setImageSize(64, 64);
    caster->setMode(c.mode);
    caster->setTrilinear(c.trilinear);
    caster->setLight(c.light);
    caster->setStepSize(c.step);
    caster->setHitValue(c.hitValue);
    for (const Vector4& r : c.rotations) caster->rotate(r);
    caster->generateImage(false);
    const PngImage actual = PngImage::fromBottomUpRgba(caster->getImage(), 64, 64, 4);

    const std::string goldenPath = std::string(TESSARON_GOLDEN_DIR) + "/" + c.name + ".png";
    const char* update = std::getenv("TESSARON_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites; with any other value, or none, the case compares.
    if (update != nullptr && std::string(update) == "1") {
        std::string error;
        ASSERT_TRUE(actual.write(goldenPath, &error)) << goldenPath << ": " << error;
        // The skip also leaves the test body, so a rewritten golden is reported as skipped rather
        // than compared with itself.
        GTEST_SKIP() << "golden rewritten: " << goldenPath;
    }
    PngImage expected;
    std::string error;
    ASSERT_TRUE(expected.read(goldenPath, &error))
        << goldenPath << ": " << error << " (TESSARON_UPDATE_GOLDEN=1 writes it)";
    // These are fatal checks because diffImage relies on the channel count and size they
    // establish.
    ASSERT_EQ(expected.channels, 4);
    ASSERT_EQ(expected.width, 64);
    ASSERT_EQ(expected.height, 64);
    if (expected.pixels != actual.pixels) {
        const std::string base = ::testing::TempDir() + c.name;
        expected.write(base + "-expected.png");
        actual.write(base + "-actual.png");
        diffImage(expected, actual).write(base + "-diff.png");
        ADD_FAILURE() << "picture differs from " << goldenPath << "; see " << base
                      << "-expected.png, -actual.png and -diff.png";
    }
}

// 48 x 48 x 32 phantom, 64 x 64 pictures. The first-hit and max-intensity pictures use the
// grey ramp of the load; the hit value 900 finds the skin, the default 2047 the skull.
INSTANTIATE_TEST_SUITE_P(
    Phantom, RayCasterGoldenTest,
    ::testing::Values(
        GoldenCase{"first-hit-nearest", 1, false, false, 1.0f, 2047, {}},
        GoldenCase{"first-hit-trilinear", 1, true, false, 1.0f, 2047, {}},
        GoldenCase{"first-hit-nearest-light", 1, false, true, 1.0f, 2047, {}},
        GoldenCase{"first-hit-trilinear-light", 1, true, true, 1.0f, 2047, {}},
        GoldenCase{"first-hit-skin-side", 1, true, true, 0.5f, 900, {{1, 0, 0, -1.5708f}}},
        GoldenCase{"max-intensity-nearest", 2, false, false, 1.0f, 2047, {}},
        GoldenCase{"max-intensity-trilinear", 2, true, false, 0.5f, 2047, {}},
        GoldenCase{"composite-nearest", 3, false, false, 0.5f, 2047, {}},
        GoldenCase{"composite-trilinear", 3, true, false, 0.5f, 2047, {}},
        GoldenCase{"composite-nearest-light", 3, false, true, 0.5f, 2047, {}},
        GoldenCase{"composite-trilinear-light", 3, true, true, 0.5f, 2047, {}},
        GoldenCase{
            "first-hit-rotated", 1, true, true, 1.0f, 2047, {{1, 0, 0, -1.2f}, {0, 1, 0, 0.6f}}},
        GoldenCase{
            "composite-rotated", 3, true, false, 0.5f, 2047, {{1, 0, 0, -1.2f}, {0, 1, 0, 0.6f}}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            // GoogleTest accepts only letters, digits and underscores in these names, so
            // first-hit-nearest runs as first_hit_nearest while its PNG keeps the dashes.
            if (ch == '-') ch = '_';
        }
        return name;
    });
