// The display step of a ray-cast frame on a real Mesa context: the projection that keeps the
// picture square, its placement with black margins, its orientation, and the GL state it leaves.
#include "RayCastDisplay.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ControlPoint.h"
#include "HeadlessGLContext.h"
#include "RayCaster.h"
#include "TestVolume.h"
#include "VolData.h"
#include "WindowGLState.h"

namespace {

// A 32^3 volume, dense where y < 16 or x < 8 (grey-ramp colour of 3000), empty elsewhere.
int lShapeDensity(int x, int y, int) {
    return (y < 16 || x < 8) ? 3000 : 0;
}

class RayCastDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { RayCaster::destroyInstance(); }
    void TearDown() override { RayCaster::destroyInstance(); }

    // A window of the given size showing a 128 x 128 first-hit picture of the L-shaped volume
    // at step 1: the image's columns 0..125 and rows 0..125 meet the volume (pixel corners at
    // 0.25-voxel spacing), rows 0..61 are dense across, and above them columns 0..29.
    void castPicture(int width, int height) {
        ASSERT_TRUE(gl.create(width, height)) << gl.getError();
        applyWindowStartState(width, height);
        applyRayCastDisplayState();
        ASSERT_TRUE(loadTestVolume(volume, 32, 32, 32, lShapeDensity));
        caster = RayCaster::instance();
        caster->setVolume(&volume);
        caster->setWindowSize(width, height);
        caster->setImageSize(128, 128);
        caster->generateImage(false);
        ASSERT_NE(caster->getImage(), nullptr);
    }

    HeadlessGLContext gl;
    VolData volume;
    RayCaster* caster = nullptr;
};

struct WindowCase {
    const char* name;
    int width;
    int height;
    double halfWidth;  // expected right edge of the projection
};

class RayCastDisplayProjection : public RayCastDisplayTest,
                                 public ::testing::WithParamInterface<WindowCase> {};

TEST_P(RayCastDisplayProjection, OrthoKeepsTheWindowAspectAndQuadStartsAtMinusHalf) {
    const WindowCase& c = GetParam();
    castPicture(c.width, c.height);
    displayRayCastImage(*caster);

    // glOrtho(-a, a, -0.5, 0.5, -2, 2), column by column.
    const double a = c.halfWidth;
    const double expected[16] = {1.0 / a, 0, 0, 0, 0, 2, 0, 0, 0, 0, -0.5, 0, 0, 0, 0, 1};
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(projection[i], expected[i], 1e-4) << "entry " << i;
    float modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    const float translated[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, -0.5f, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(modelview[i], translated[i]) << "entry " << i;
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

INSTANTIATE_TEST_SUITE_P(Windows, RayCastDisplayProjection,
                         ::testing::Values(WindowCase{"Wide400x300", 400, 300, 0.666667},
                                           WindowCase{"Square300", 300, 300, 0.5},
                                           WindowCase{"Tall200x400", 200, 400, 0.25}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                             return info.param.name;
                         });

TEST_F(RayCastDisplayTest, WideWindowShowsSquarePictureWithBlackMarginsAndRowZeroAtTheBottom) {
    castPicture(400, 300);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    displayRayCastImage(*caster);
    const std::vector<uint8_t> pixels = gl.readPixels();

    // 128 image pixels over 300 window pixels, from x = 50 to 350: image column i lies around
    // window x = 50 + 2.34 i and image row j around window y = 2.34 j.
    auto classify = [](int px, int py) {
        if (px < 50 || px >= 350) return 0;  // margin
        const double i = (px + 0.5 - 50) * 128.0 / 300.0;
        const double j = (py + 0.5) * 128.0 / 300.0;
        const bool dense = (j < 62 || i < 30) && i < 126 && j < 126;
        // Two texels of slack around every edge, where linear filtering mixes neighbours.
        const bool nearEdge = std::abs(j - 62) < 2 || std::abs(i - 30) < 2 ||
                              std::abs(i - 126) < 2 || std::abs(j - 126) < 2 || i < 2 || i > 126 ||
                              j < 2;
        if (nearEdge) return -1;
        return dense ? 1 : 0;
    };
    int wrong = 0;
    for (int py = 0; py < 300; ++py) {
        for (int px = 0; px < 400; ++px) {
            const int kind = classify(px, py);
            if (kind < 0) continue;
            const uint8_t* p = &pixels[(size_t(py) * 400 + px) * 4];
            const bool ok = kind == 1 ? (p[0] > 100 && p[0] == p[1] && p[1] == p[2])
                                      : (p[0] == 0 && p[1] == 0 && p[2] == 0);
            if (!ok && wrong++ == 0) {
                ADD_FAILURE() << "pixel (" << px << ", " << py << ") = (" << int(p[0]) << ", "
                              << int(p[1]) << ", " << int(p[2]) << "), expected "
                              << (kind == 1 ? "bright grey" : "black");
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The clear covered the marker everywhere, margins included.
    for (size_t k = 0; k < pixels.size(); k += 4) {
        ASSERT_FALSE(pixels[k] == 51 && pixels[k + 1] == 102 && pixels[k + 2] == 153);
    }
}

TEST_F(RayCastDisplayTest, LeavesTexturingOnAlignmentOneWhiteColourAndDeletesTheTexture) {
    castPicture(64, 64);
    glDisable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glColor3f(0.5f, 0.25f, 0.0f);
    displayRayCastImage(*caster);

    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], 1.0f);
    EXPECT_EQ(colour[2], 1.0f);
    const uint32_t texture = caster->getImageTexture();
    EXPECT_NE(texture, uint32_t(-1)) << "the frame's texture name is kept";
    EXPECT_NE(texture, 0u);
    EXPECT_FALSE(glIsTexture(texture)) << "the texture is deleted after drawing";
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[3], 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RayCastDisplayTest, ImageAlphaIsDroppedOnUpload) {
    castPicture(64, 64);
    // White at density 3000 with an opacity of about 0.19: the hit pixels carry that alpha.
    ControlPoint point;
    point.density = 3100;
    point.colour = 0xffffff;
    point.alpha = 0.2f;
    volume.buildTransferTable(0, 4095, &point, 1);
    caster->generateImage(false);
    const uint8_t* hit = caster->getImage() + (size_t(20) * 128 + 40) * 4;
    ASSERT_GT(hit[0], 200);
    ASSERT_LT(hit[3], 60);

    // Blending by source alpha would darken the picture if the image's alpha reached the
    // texture; with three components the texture's alpha is 1.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    displayRayCastImage(*caster);
    glDisable(GL_BLEND);
    const std::vector<uint8_t> pixels = gl.readPixels();
    const uint8_t* shown = &pixels[(size_t(10) * 64 + 20) * 4];
    EXPECT_EQ(shown[0], hit[0]);
    EXPECT_EQ(shown[3], 255);
}

TEST_F(RayCastDisplayTest, DoesNothingWithoutAnImage) {
    ASSERT_TRUE(gl.create(32, 32)) << gl.getError();
    caster = RayCaster::instance();
    ASSERT_EQ(caster->getImage(), nullptr);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    GLuint first = 0;
    glGenTextures(1, &first);
    displayRayCastImage(*caster);
    GLuint second = 0;
    glGenTextures(1, &second);
    EXPECT_EQ(second, first + 1) << "a texture name was generated";
    EXPECT_EQ(caster->getImageTexture(), uint32_t(-1));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    const std::vector<uint8_t> pixels = gl.readPixels();
    EXPECT_EQ(pixels[0], 51);
    EXPECT_EQ(pixels[1], 102);
    EXPECT_EQ(pixels[2], 153);
}

}  // namespace
