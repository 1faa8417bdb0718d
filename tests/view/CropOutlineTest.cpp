// The crop box's outline and the clipping plane's line over the slice display, on a real Mesa
// context: which pixels the marks take on each axis, and that every other pixel of the slice
// stays exactly as without them. Also the slice geometry behind the marks.
#include "CropOutline.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "HeadlessGLContext.h"
#include "RayCaster.h"
#include "TestVolume.h"
#include "TextureManager.h"
#include "ViewRenderer.h"
#include "VolData.h"
#include "WindowGLState.h"

namespace {

// 16 x 12 x 16 voxels, drawn into 128 x 128 pixels: the longest slice side is 16 on every
// axis, so one voxel is 8 x 8 pixels.
constexpr int kDimX = 16, kDimY = 12, kDimZ = 16;
constexpr int kWindow = 128;
constexpr int kScale = kWindow / 16;

int density(int x, int y, int z) {
    return 300 + 37 * x + 53 * y + 71 * z;
}

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};

std::string describe(const Pixel& p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) +
           ")";
}

// Row 0 of a frame is its top row, as the window shows it.
struct Frame {
    std::vector<uint8_t> pixels;  // bottom-up, as OpenGL reads them
    Pixel at(int column, int row) const {
        const uint8_t* p = &pixels[(size_t(kWindow - 1 - row) * kWindow + column) * 4];
        return {p[0], p[1], p[2]};
    }
};

const Pixel kYellow{kCropOutlineColour[0], kCropOutlineColour[1], kCropOutlineColour[2]};
const Pixel kCyan{kClipLineColour[0], kClipLineColour[1], kClipLineColour[2]};

class CropOutlineGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextureManager::destroyInstance();
        RayCaster::destroyInstance();
        ASSERT_TRUE(gl.create(kWindow, kWindow)) << gl.getError();
        applyWindowStartState(kWindow, kWindow);
        applySliceDisplayState();
        ASSERT_TRUE(loadTestVolume(volume, kDimX, kDimY, kDimZ, density));
        renderer.setVolume(&volume);
        renderer.allocateSliceImages();
    }
    void TearDown() override {
        RayCaster::destroyInstance();
        TextureManager::destroyInstance();
    }

    Frame draw(int axis, int index, const CropBox& box, const ClipPlane& plane) {
        RayCaster::instance()->setCropBox(box);
        RayCaster::instance()->setClipPlane(plane);
        renderer.setSlice(index, axis);
        renderer.updateSliceTexture();
        renderer.requestRedraw(false);
        renderer.render();
        return Frame{gl.readPixels()};
    }

    HeadlessGLContext gl;
    VolData volume;
    ViewRenderer renderer;
};

struct OutlineCase {
    const char* name;
    int axis;
    int index;
    CropBox box;
    // The outline's pixel rectangle (inclusive, row 0 at the top); empty when none is drawn.
    bool drawn;
    int left, right, top, bottom;
};

class CropOutlineBox : public CropOutlineGLTest,
                       public ::testing::WithParamInterface<OutlineCase> {};

// The outline takes exactly the border pixels of the box's voxels and nothing else changes.
TEST_P(CropOutlineBox, TakesTheBorderPixelsOfTheBoxAndLeavesTheRest) {
    const OutlineCase& c = GetParam();
    const Frame plain = draw(c.axis, c.index, CropBox{}, ClipPlane{});
    const Frame cropped = draw(c.axis, c.index, c.box, ClipPlane{});
    // The whole volume has no outline: the grey slice holds no yellow pixel.
    int yellowInPlain = 0;
    for (int row = 0; row < kWindow; ++row) {
        for (int column = 0; column < kWindow; ++column) {
            yellowInPlain += plain.at(column, row) == kYellow;
        }
    }
    EXPECT_EQ(yellowInPlain, 0) << "an outline around the whole volume";
    int wrong = 0;
    for (int row = 0; row < kWindow; ++row) {
        for (int column = 0; column < kWindow; ++column) {
            const bool inside =
                c.drawn && column >= c.left && column <= c.right && row >= c.top && row <= c.bottom;
            const bool border = inside && (column == c.left || column == c.right ||
                                           row == c.top || row == c.bottom);
            const Pixel expected = border ? kYellow : plain.at(column, row);
            const Pixel got = cropped.at(column, row);
            if (!(got == expected) && wrong++ < 3) {
                ADD_FAILURE() << "pixel (" << column << ", " << row << ") is " << describe(got)
                              << ", expected " << describe(expected)
                              << (border ? " (outline)" : " (slice)");
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Window pixels of voxel bounds: u0..u1 across, v0..v1 along the rows, slice height h.
constexpr int px(int voxel) {
    return voxel * kScale;
}

INSTANTIATE_TEST_SUITE_P(
    Axes, CropOutlineBox,
    ::testing::Values(
        // XY (x across, y up from the slice's lower edge at row 12 * 8).
        OutlineCase{"XY", 1, 3, CropBox{4, 9, 2, 7, 1, 5}, true, px(4), px(10) - 1,
                    px(12 - 8), px(12 - 2) - 1},
        // YZ (y across, z up), slice x = 6 at the box's upper x bound, one voxel high.
        OutlineCase{"YZ", 2, 6, CropBox{5, 6, 1, 10, 3, 3}, true, px(1), px(11) - 1,
                    px(16 - 4), px(16 - 3) - 1},
        // XZ (x across, z up), slice y = 0 at the box's lower y bound.
        OutlineCase{"XZ", 3, 0, CropBox{0, 15, 0, 4, 2, 7}, true, px(0), px(16) - 1,
                    px(16 - 8), px(16 - 2) - 1},
        // Bounds beyond the volume are clamped to it.
        OutlineCase{"XYClamped", 1, 7, CropBox{-5, 3, 6, 400, 0, INT_MAX}, true, px(0),
                    px(4) - 1, px(0), px(12 - 6) - 1},
        // A slice outside the box: no outline.
        OutlineCase{"XYOutsideBox", 1, 6, CropBox{4, 9, 2, 7, 1, 5}, false, 0, 0, 0, 0},
        // The whole volume, as the default box or as its own bounds: no outline.
        OutlineCase{"FullDefault", 1, 2, CropBox{}, false, 0, 0, 0, 0},
        OutlineCase{"FullExplicit", 2, 4, CropBox{0, 15, 0, 11, 0, 15}, false, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<OutlineCase>& info) { return info.param.name; });

// The plane's trace: a line of one pixel per row (or column) where it crosses the slice, in its
// own colour; the rest of the slice unchanged.
TEST_F(CropOutlineGLTest, PlaneTraceIsOneLineAndTheRestStays) {
    const Frame plain = draw(1, 3, CropBox{}, ClipPlane{});
    // x = 7.3125: the line runs down the middle of window column 62, in voxel column 7.
    ClipPlane plane;
    plane.enabled = true;
    plane.nx = 1.0f;
    plane.ny = 0.0f;
    plane.nz = 0.0f;
    plane.d = 7.3125f;
    const Frame cut = draw(1, 3, CropBox{}, plane);
    const int expectedColumn = 62;
    int wrong = 0;
    for (int row = 0; row < kWindow; ++row) {
        for (int column = 0; column < kWindow; ++column) {
            const bool onLine = column == expectedColumn && row < px(12);
            const Pixel expected = onLine ? kCyan : plain.at(column, row);
            // The line ends on the slice's upper and lower edge, which are pixel edges: its
            // end pixels may or may not be taken.
            const bool end = column == expectedColumn && (row == 0 || row == px(12) - 1);
            if (end && (cut.at(column, row) == kCyan || cut.at(column, row) == plain.at(column, row))) {
                continue;
            }
            if (!(cut.at(column, row) == expected) && wrong++ < 3) {
                ADD_FAILURE() << "pixel (" << column << ", " << row << ") is "
                              << describe(cut.at(column, row)) << ", expected "
                              << describe(expected);
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    // Switched off, or parallel to the slice: nothing drawn.
    plane.enabled = false;
    EXPECT_EQ(draw(1, 3, CropBox{}, plane).pixels, plain.pixels);
    plane.enabled = true;
    plane.nx = 0.0f;
    plane.nz = 1.0f;
    EXPECT_EQ(draw(1, 3, CropBox{}, plane).pixels, plain.pixels);
}

// ---- Geometry without drawing ----

TEST(CropOutlineGeometry, PlaneTraceIsClippedToTheSliceVoxels) {
    ClipPlane plane;
    plane.enabled = true;
    // x + y = 4 on an XY slice of 16 x 12: from (4, 0) ... to (0, 4), through the voxel
    // edges at -0.5: from (4.5, -0.5) to (-0.5, 4.5).
    plane.nx = 1.0f;
    plane.ny = 1.0f;
    plane.nz = 0.0f;
    plane.d = 4.0f;
    SliceLine line;
    ASSERT_TRUE(planeLineOnSlice(plane, kDimX, kDimY, kDimZ, 1, 0, line));
    const double a[2] = {line.ua, line.va}, b[2] = {line.ub, line.vb};
    const bool forward = a[0] > b[0];
    EXPECT_NEAR(forward ? a[0] : b[0], 4.5, 1e-9);
    EXPECT_NEAR(forward ? a[1] : b[1], -0.5, 1e-9);
    EXPECT_NEAR(forward ? b[0] : a[0], -0.5, 1e-9);
    EXPECT_NEAR(forward ? b[1] : a[1], 4.5, 1e-9);
    // The fixed axis moves the trace: x + y + z = 4 on the YZ slice x = 10 misses it
    // (y + z = -6).
    plane.nz = 1.0f;
    EXPECT_FALSE(planeLineOnSlice(plane, kDimX, kDimY, kDimZ, 2, 10, line));
    // On the XZ slice y = 1 it is x + z = 3.
    ASSERT_TRUE(planeLineOnSlice(plane, kDimX, kDimY, kDimZ, 3, 1, line));
    EXPECT_NEAR(line.ua + line.va, 3.0, 1e-9);
    EXPECT_NEAR(line.ub + line.vb, 3.0, 1e-9);
}

TEST(CropOutlineGeometry, FullBoxIsTheWholeVolumeAfterClamping) {
    EXPECT_TRUE(isFullCropBox(CropBox{}, 5, 6, 7));
    EXPECT_TRUE(isFullCropBox(CropBox{-3, 4, 0, 99, 0, 6}, 5, 6, 7));
    EXPECT_FALSE(isFullCropBox(CropBox{1, 4, 0, 5, 0, 6}, 5, 6, 7));
    EXPECT_FALSE(isFullCropBox(CropBox{0, 3, 0, 5, 0, 6}, 5, 6, 7));
    EXPECT_FALSE(isFullCropBox(CropBox{0, 4, 0, 5, 0, 5}, 5, 6, 7));
    const CropBox c = clampCropBox(CropBox{-2, 10, 3, 4, 9, INT_MAX}, 5, 6, 7);
    EXPECT_EQ(c, (CropBox{0, 4, 3, 4, 9, 6}));
    SliceRect rect;
    EXPECT_FALSE(cropRectOnSlice(c, 5, 6, 7, 1, 6, rect)) << "the box holds no voxel";
}

}  // namespace
