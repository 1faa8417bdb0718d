// ViewRenderer on a real Mesa context: slice images, their texture and quad for the three axes,
// the redraw protocol with preview and full-quality ray-cast frames, and mouse rotation.
#include "ViewRenderer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ControlPoint.h"
#include "HeadlessGLContext.h"
#include "ProgressSink.h"
#include "RayCaster.h"
#include "TestVolume.h"
#include "TextureManager.h"
#include "VolData.h"
#include "WindowGLState.h"

namespace {

// The channels are ints so that bytes read back can be subtracted from expected values without
// wrapping below zero. The struct has no comparison of its own, so tests compare the channels one
// by one or compare the texts from describe.
struct Rgba {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 0;
};

// The octant volumes: each voxel's density says in which half of each axis it lies, and the
// transfer table below turns that into one bright channel per axis.
struct OctantVolume {
    int dimX;
    int dimY;
    int dimZ;

    int density(int x, int y, int z) const {
        // The three comparisons act as the bits of an octant number k, so the result is 100 + 400
        // k and runs from 100 to 2900. In a 256 x 256 x 100 volume, voxel (200, 10, 60) is high in
        // x and z: 100 + 400 + 1600 = 2100, which is k = 5.
        return 100 + 400 * (x >= dimX / 2) + 800 * (y >= dimY / 2) + 1600 * (z >= dimZ / 2);
    }
    bool highX(int x) const { return x >= dimX / 2; }
    bool highY(int y) const { return y >= dimY / 2; }
    bool highZ(int z) const { return z >= dimZ / 2; }
};

// The dim level stays above zero on purpose: a pixel covered by a slice then differs from the
// cleared black window in all its channels, even in the darkest octant.
constexpr int kDim = 40;
constexpr int kBright = 240;

// Red is bright in the upper x half, green in the upper y half, blue in the upper z half;
// opaque everywhere.
Rgba octantColour(bool highX, bool highY, bool highZ) {
    return {highX ? kBright : kDim, highY ? kBright : kDim, highZ ? kBright : kDim, 255};
}

// Control points at 300 + 400 k carry the colour of octant k (densities 100 + 400 k lie just
// below them, and a density takes the colour of the next point above it); a fully opaque point
// at density 0 keeps the opacity curve at 1 over the whole range.
void buildOctantTable(VolData& volume) {
    ControlPoint points[9];
    points[0].density = 0;
    points[0].alpha = 1.0f;
    for (int k = 0; k < 8; ++k) {
        // Bit 0 of k picks red, bit 1 green and bit 2 blue, matching the weights 400, 800 and 1600
        // in OctantVolume::density. The two must change together.
        const Rgba c = octantColour(k & 1, k & 2, k & 4);
        points[k + 1].density = 300 + 400 * k;
        // Red goes into the lowest byte and blue into the third. Octant 1, with colour (240, 40,
        // 40), becomes 0x2828F0.
        points[k + 1].colour = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
        points[k + 1].alpha = 1.0f;
    }
    volume.buildTransferTable(0, 4095, points, 9);
}

Rgba pixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y) {
    // The width must be that of the framebuffer the pixels came from, since it is the row stride.
    // Row 0 is the bottom of the window, so a larger y lies higher up.
    const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

std::string describe(const Rgba& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ", " + std::to_string(c.a) + ")";
}

// Keeps the progress calls in the order they arrive, so a test can ask for the first label, the
// last position or the number of ranges. The vectors have no lock; tests with a frame thread read
// them after waitForFrameEnd.
class RecordingSink : public ProgressSink {
public:
    void setLabelText(const std::string& text) override { labels.push_back(text); }
    void setRange(int minimum, int maximum) override { ranges.push_back({minimum, maximum}); }
    void setPosition(int position) override { positions.push_back(position); }

    std::vector<std::string> labels;
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> positions;
};

// Every test starts without the process-wide single objects, so texture names, the view
// rotation and the image size come from a fresh start.
class ViewRendererGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextureManager::destroyInstance();
        RayCaster::destroyInstance();
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the single objects go while
        // the GL context and the volume still exist. The next test can then not meet a caster that
        // points at this test's volume or sink.
        RayCaster::destroyInstance();
        TextureManager::destroyInstance();
    }

    void createContext(int width, int height) {
        // A failed assertion here returns from this helper but not from the test that called it.
        // The message carries the context's own reason.
        ASSERT_TRUE(gl.create(width, height)) << gl.getError();
        applyWindowStartState(width, height);
        // This creates the RayCaster, but no TextureManager. Tests that expect
        // TextureManager::hasInstance() to be false rely on that.
        RayCaster::instance()->setWindowSize(width, height);
    }

    // Puts the loaded volume into the ray-cast display, with the caster's progress recorded.
    RayCaster* showRayCastOfVolume(RecordingSink& sink) {
        renderer.setVolume(&volume);
        renderer.allocateSliceImages();
        renderer.setShowSlices(false);
        renderer.setRayCastEnabled(true);
        RayCaster* caster = RayCaster::instance();
        // One sink serves as bar and as label, so both kinds of call land in the same object. It
        // is passed by address and has to outlive the frames cast afterwards. Image size, step and
        // mode are left for the caller to set.
        caster->setProgressBar(&sink);
        caster->setProgressLabel(&sink);
        return caster;
    }

    // Fills the framebuffer with a colour that no frame of these tests draws.
    static void clearToMarker() {
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Puts the clear colour back to zero, so that a frame which clears the window without
        // choosing a colour doesn't paint the marker again and pass for one that drew nothing.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    }
    int countMarkerPixels() const {
        const std::vector<uint8_t> pixels = gl.readPixels();
        int count = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            // The marker's bytes follow from its floats: 0.2 x 255 = 51, 0.4 x 255 = 102, 0.6 x
            // 255 = 153. A count equal to the window's area means nothing was drawn, and a count
            // of 0 means the frame covered the whole window.
            if (pixels[i] == 51 && pixels[i + 1] == 102 && pixels[i + 2] == 153) ++count;
        }
        return count;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // renderer goes before the volume it was given, and the context goes last.
    HeadlessGLContext gl;
    VolData volume;
    ViewRenderer renderer;
};

// ---- Start state and volume hand-over ----

TEST_F(ViewRendererGLTest, ConstructedWithStartValues) {
    EXPECT_EQ(renderer.getVolume(), nullptr);
    EXPECT_EQ(renderer.getSliceImageXY(), nullptr);
    EXPECT_EQ(renderer.getSliceImageYZ(), nullptr);
    EXPECT_EQ(renderer.getSliceImageXZ(), nullptr);
    EXPECT_EQ(renderer.getSliceTexture(), -1);
    EXPECT_TRUE(renderer.getShowSlices());
    EXPECT_FALSE(renderer.getRayCastEnabled());
    EXPECT_EQ(renderer.getSliceIndex(), 0);
    EXPECT_EQ(renderer.getSliceAxis(), 1);
    // The size of 128 before a first update doubles as a sign in later tests: a width still at 128
    // shows that no slice has been built.
    EXPECT_EQ(renderer.getSliceWidth(), 128);
    EXPECT_EQ(renderer.getSliceHeight(), 128);
    EXPECT_TRUE(renderer.getRedrawPending());
    EXPECT_FALSE(renderer.getHighQuality());
    EXPECT_EQ(renderer.getLastMouseX(), 0);
    EXPECT_EQ(renderer.getLastMouseY(), 0);
}

TEST_F(ViewRendererGLTest, SetVolumeHandsTheVolumeToTheRayCaster) {
    renderer.setVolume(&volume);
    EXPECT_EQ(renderer.getVolume(), &volume);
    EXPECT_EQ(RayCaster::instance()->getVolume(), &volume);
    // Null has to reach the caster as well, or it would go on holding the address of a volume the
    // renderer has let go.
    renderer.setVolume(nullptr);
    EXPECT_EQ(RayCaster::instance()->getVolume(), nullptr);
}

TEST_F(ViewRendererGLTest, SettersStoreWithoutRebuilding) {
    createContext(16, 16);
    renderer.setShowSlices(false);
    renderer.setRayCastEnabled(true);
    renderer.setSlice(7, 3);
    // One call sets two things, the pending request and its quality. The false passed elsewhere
    // asks for a preview.
    renderer.requestRedraw(true);
    EXPECT_FALSE(renderer.getShowSlices());
    EXPECT_TRUE(renderer.getRayCastEnabled());
    EXPECT_EQ(renderer.getSliceIndex(), 7);
    EXPECT_EQ(renderer.getSliceAxis(), 3);
    EXPECT_EQ(renderer.getSliceWidth(), 128) << "setSlice rebuilds nothing";
    EXPECT_TRUE(renderer.getRedrawPending());
    EXPECT_TRUE(renderer.getHighQuality());
    // No TextureManager means that no slice texture was requested, as the first upload is what
    // brings the manager into being.
    EXPECT_FALSE(TextureManager::hasInstance());
}

// ---- Slices: images, texture, quad ----

struct SliceCase {
    const char* name;
    OctantVolume volume;
    // The axis names the direction the slice is cut across: 1 is z and gives an XY image, 2 is x
    // and gives YZ, 3 is y and gives XZ. The index counts voxels along that direction.
    int axis;
    int index;
    // Width and height are written out by hand instead of being worked out from axis and volume,
    // so they check the renderer independently of the helpers here.
    int width;   // slice width in voxels
    int height;  // slice height in voxels
};

// Window of the slice tests.
constexpr int kWindow = 256;

// Expected colour at slice coordinates (u across, v along the rows) of a slice case.
Rgba sliceColour(const SliceCase& c, int u, int v) {
    const OctantVolume& vol = c.volume;
    // The fixed coordinate comes from the index, the other two from u and v. For the YZ slice at x
    // = 200 of the 256 x 256 x 100 volume red is bright throughout; at u = 10, v = 60 green is dim
    // and blue bright, giving (240, 40, 240).
    switch (c.axis) {
        case 1:
            return octantColour(vol.highX(u), vol.highY(v), vol.highZ(c.index));
        case 2:
            return octantColour(vol.highX(c.index), vol.highY(u), vol.highZ(v));
        default:
            return octantColour(vol.highX(u), vol.highY(c.index), vol.highZ(v));
    }
}

class ViewRendererSlice : public ViewRendererGLTest,
                          public ::testing::WithParamInterface<SliceCase> {
protected:
    void SetUp() override {
        // An override replaces the base SetUp, so it is called by hand, and it comes first: it
        // destroys the single objects, and createContext then gives the window size to the new
        // caster.
        ViewRendererGLTest::SetUp();
        createContext(kWindow, kWindow);
        applySliceDisplayState();
        const OctantVolume vol = GetParam().volume;
        ASSERT_TRUE(loadTestVolume(volume, vol.dimX, vol.dimY, vol.dimZ,
                                   [&](int x, int y, int z) { return vol.density(x, y, z); }));
        buildOctantTable(volume);
        // The table itself, checked once here so that a failure below is the renderer's.
        for (int k = 0; k < 8; ++k) {
            // Looks up the density each octant really uses, 100 + 400 k, and not the control point
            // 200 above it. This confirms that the table gives a density the colour of the next
            // point.
            const TransferEntry& e = volume.getTransferTable()[100 + 400 * k];
            const Rgba c = octantColour(k & 1, k & 2, k & 4);
            ASSERT_EQ(e.red, c.r);
            ASSERT_EQ(e.green, c.g);
            ASSERT_EQ(e.blue, c.b);
            ASSERT_EQ(e.alpha, 255);
        }
        renderer.setVolume(&volume);
        // The images take their sizes from the volume, so this has to follow both the load and
        // setVolume. The tests read the images straight afterwards.
        renderer.allocateSliceImages();
    }

    const uint8_t* imageOfAxis(int axis) const {
        // A value other than 1 or 2 gives the XZ image, the same fallback as in sliceColour and
        // imageBytes.
        return axis == 1   ? renderer.getSliceImageXY()
               : axis == 2 ? renderer.getSliceImageYZ()
                           : renderer.getSliceImageXZ();
    }
    size_t imageBytes(int axis) const {
        const OctantVolume& v = GetParam().volume;
        // Four bytes per voxel of the slice plane. For axis 2 of the 64 x 64 x 128 volume that is
        // 4 x 64 x 128 = 32768 bytes.
        return size_t(4) * (axis == 1   ? v.dimX * v.dimY
                            : axis == 2 ? v.dimY * v.dimZ
                                        : v.dimX * v.dimZ);
    }
};

TEST_P(ViewRendererSlice, ImageHoldsTableColoursInWalkOrderAndOtherImagesStayUntouched) {
    const SliceCase& c = GetParam();
    // Four entries let the axis numbers 1 to 3 serve as indices; entry 0 stays empty. The copies
    // are taken before the update, so that a write into a wrong image shows up as a difference.
    std::vector<std::vector<uint8_t>> before(4);
    for (int axis = 1; axis <= 3; ++axis) {
        before[axis].assign(imageOfAxis(axis), imageOfAxis(axis) + imageBytes(axis));
    }
    renderer.setSlice(c.index, c.axis);
    // setSlice just stores index and axis; this call builds the image and changes the slice width
    // and height, so the size checks have to come after it.
    renderer.updateSliceTexture();
    EXPECT_EQ(renderer.getSliceWidth(), c.width);
    EXPECT_EQ(renderer.getSliceHeight(), c.height);

    const uint8_t* image = imageOfAxis(c.axis);
    int wrong = 0;
    for (int v = 0; v < c.height; ++v) {
        for (int u = 0; u < c.width; ++u) {
            // The row stride is the slice width with no padding: pixel (u, v) starts at byte (v x
            // width + u) x 4.
            const uint8_t* p = image + (size_t(v) * c.width + u) * 4;
            const Rgba e = sliceColour(c, u, v);
            if (p[0] != e.r || p[1] != e.g || p[2] != e.b || p[3] != e.a) {
                // Each wrong pixel is counted but just the first is described, which keeps a fully
                // wrong slice from flooding the output with tens of thousands of messages.
                if (wrong++ == 0) {
                    ADD_FAILURE() << "slice pixel (" << u << ", " << v << ") is "
                                  << describe({p[0], p[1], p[2], p[3]}) << ", expected "
                                  << describe(e);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    for (int axis = 1; axis <= 3; ++axis) {
        if (axis == c.axis) continue;
        EXPECT_TRUE(std::equal(before[axis].begin(), before[axis].end(), imageOfAxis(axis)))
            << "the image of axis " << axis << " was written";
    }
}

TEST_P(ViewRendererSlice, QuadCoversTopLeftOfSquareWithFirstRowAtItsLowerEdge) {
    const SliceCase& c = GetParam();
    renderer.setSlice(c.index, c.axis);
    renderer.updateSliceTexture();
    renderer.requestRedraw(false);
    // The slice has to be updated before this point, since render draws the texture as it is. The
    // call also consumes the request, which the next line confirms.
    ASSERT_TRUE(renderer.render());
    EXPECT_FALSE(renderer.getRedrawPending());
    const std::vector<uint8_t> pixels = gl.readPixels();

    // The slice projection stretches an m x m square over the window, y pointing down.
    const int m = std::max(c.width, c.height);
    // For the 64 x 32 slice m is 64 and the scale 4, so the quad covers all 256 columns and 128
    // rows. OpenGL counts rows from the bottom, so coveredTop = 256 - 128 = 128 and rows 128 to
    // 255 are covered, the upper half of the window.
    const double scale = double(kWindow) / m;  // window pixels per voxel
    const int coveredWidth = int(std::lround(c.width * scale));
    const int coveredTop = kWindow - int(std::lround(c.height * scale));  // lowest covered row
    const double margin = 4.0;  // pixels kept clear of edges, where linear filtering mixes
    // The voxel count is halved as an integer before scaling, just as OctantVolume splits its
    // axes, so halfU and halfV are the window positions where the colour changes. For the 64 x 32
    // slice they are 128 and 64.
    const double halfU = (c.axis == 2 ? c.volume.dimY : c.volume.dimX) / 2 * scale;
    const double halfV = (c.axis == 1 ? c.volume.dimY : c.volume.dimZ) / 2 * scale;

    int wrong = 0;
    for (int py = 0; py < kWindow; ++py) {
        for (int px = 0; px < kWindow; ++px) {
            const Rgba got = pixelAt(pixels, kWindow, px, py);
            const bool covered = px < coveredWidth && py >= coveredTop;
            std::string problem;
            if (!covered) {
                // Outside the quad even alpha has to be zero, the value left by the clear. A quad
                // drawn too large would show up here, since its pixels are opaque.
                if (got.r != 0 || got.g != 0 || got.b != 0 || got.a != 0) problem = "uncovered";
            } else if (std::min({got.r, got.g, got.b}) < kDim - 3 || got.a != 255) {
                // This bound also holds close to edges, where exact colours are not compared:
                // mixing 40 with 240 can't fall below 40, and three levels are allowed for
                // rounding.
                problem = "covered";
            } else {
                const double x = px + 0.5;
                // Slice row 0 lies at the lower edge of the quad, so v grows upwards. With the 64
                // x 32 slice, window row 200 gives y = 200.5 - 128 = 72.5 and v = 18, which is in
                // the upper y half and therefore bright green.
                const double y = py + 0.5 - coveredTop;  // from the quad's lower edge
                // Keeps away from the quad's four borders and from the two lines where the octants
                // meet. Near these the filter blends two colours and neither would match.
                const bool interior = std::abs(x) >= margin && std::abs(x - halfU) >= margin &&
                                      std::abs(x - coveredWidth) >= margin &&
                                      std::abs(y) >= margin && std::abs(y - halfV) >= margin &&
                                      std::abs(y - (kWindow - coveredTop)) >= margin;
                if (interior) {
                    const Rgba e = sliceColour(c, int(x / scale), int(y / scale));
                    if (std::abs(got.r - e.r) > 2 || std::abs(got.g - e.g) > 2 ||
                        std::abs(got.b - e.b) > 2) {
                        problem = "expected " + describe(e);
                    }
                }
            }
            if (!problem.empty() && wrong++ == 0) {
                ADD_FAILURE() << "window pixel (" << px << ", " << py << ") is " << describe(got)
                              << ": " << problem;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(ViewRendererSlice, UpdateSetsTheSliceProjection) {
    const SliceCase& c = GetParam();
    renderer.setSlice(c.index, c.axis);
    glMatrixMode(GL_MODELVIEW);
    // Shifts the modelview matrix beforehand, so that the identity found at the end shows that the
    // update has reset it and not merely left it alone.
    glTranslatef(3.0f, 4.0f, 5.0f);
    renderer.updateSliceTexture();
    const float m = float(std::max(c.width, c.height));
    // glOrtho(0, m, m, 0, 1, -1), column by column.
    const float expected[16] = {2.0f / m, 0, 0, 0, 0, -2.0f / m, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    // Bottom m and top 0 are swapped in this projection, which makes the y factor negative and
    // turns y downwards. For m = 256 the factors are 0.0078125 and -0.0078125, with -1 and 1 as
    // offsets. Near 1 and far -1 leave the z factor at +1.
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(projection[i], expected[i], 1e-6) << "entry " << i;
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    float modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    // In a 4 x 4 matrix stored as 16 values, the indices divisible by 5 (0, 5, 10, 15) are the
    // diagonal.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f);
}

// The shapes include a square slice, wide ones and a tall one, 64 x 128, so both width and height
// get to be the larger side. Index 50 of 100 is the first voxel of the upper z half, which pins
// down the boundary of the octants.
INSTANTIATE_TEST_SUITE_P(
    Axes, ViewRendererSlice,
    ::testing::Values(SliceCase{"XY_256x256x100_z50", {256, 256, 100}, 1, 50, 256, 256},
                      SliceCase{"YZ_256x256x100_x200", {256, 256, 100}, 2, 200, 256, 100},
                      SliceCase{"XZ_256x256x100_y30", {256, 256, 100}, 3, 30, 256, 100},
                      SliceCase{"YZ_64x64x128_x10", {64, 64, 128}, 2, 10, 64, 128},
                      SliceCase{"XY_64x32x16_z12", {64, 32, 16}, 1, 12, 64, 32}),
    [](const ::testing::TestParamInfo<SliceCase>& info) { return info.param.name; });

struct OutOfRangeCase {
    const char* name;
    int axis;
    int index;
};

class ViewRendererSliceOutOfRange : public ViewRendererGLTest,
                                    public ::testing::WithParamInterface<OutOfRangeCase> {};

TEST_P(ViewRendererSliceOutOfRange, ColoursTransparentBlackWithoutLeavingTheTable) {
    const OutOfRangeCase& c = GetParam();
    createContext(64, 64);
    applySliceDisplayState();
    // Three different sizes make an index checked against the wrong axis visible: 24 is past the
    // last y but still a valid x, and 16 is past the last z but valid in x and y.
    const OctantVolume vol{32, 24, 16};
    ASSERT_TRUE(loadTestVolume(volume, vol.dimX, vol.dimY, vol.dimZ,
                               [&](int x, int y, int z) { return vol.density(x, y, z); }));
    buildOctantTable(volume);
    renderer.setVolume(&volume);
    renderer.allocateSliceImages();
    renderer.setSlice(c.index, c.axis);
    renderer.updateSliceTexture();

    const uint8_t* image = c.axis == 1   ? renderer.getSliceImageXY()
                           : c.axis == 2 ? renderer.getSliceImageYZ()
                                         : renderer.getSliceImageXZ();
    // The size is read after the update, which sets width and height for the axis even when the
    // index lies outside. An XY slice here has 4 x 32 x 24 = 3072 bytes.
    const size_t bytes = size_t(4) * renderer.getSliceWidth() * renderer.getSliceHeight();
    // Alpha has to be zero too. The octant table makes its densities opaque, so a single voxel
    // fetched through a wrapped or clamped index would leave a byte other than zero.
    EXPECT_TRUE(std::all_of(image, image + bytes, [](uint8_t b) { return b == 0; }));

    renderer.requestRedraw(false);
    ASSERT_TRUE(renderer.render());
    const std::vector<uint8_t> pixels = gl.readPixels();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0; }))
        << "an empty slice shows the cleared window";
}

// The cases sit directly on both limits: -1 and the first index past the end, 16, 32 and 24 for z,
// x and y. The value -70000 doesn't fit into 16 bits, so cutting the index short would turn it
// into another number.
INSTANTIATE_TEST_SUITE_P(
    Indices, ViewRendererSliceOutOfRange,
    ::testing::Values(OutOfRangeCase{"XYPastLastZ", 1, 16}, OutOfRangeCase{"XYNegative", 1, -1},
                      OutOfRangeCase{"YZPastLastX", 2, 32}, OutOfRangeCase{"XZPastLastY", 3, 24},
                      OutOfRangeCase{"XZFarNegative", 3, -70000}),
    [](const ::testing::TestParamInfo<OutOfRangeCase>& info) { return info.param.name; });

// The flags say which preparation steps are carried out. The three cases stop at different points:
// no volume handed over, a volume handed over but not loaded, and a loaded volume whose slice
// images were not allocated.
struct NoSliceCase {
    const char* name;
    bool setVolume;
    bool load;
    bool allocate;
};

class ViewRendererNoSlice : public ViewRendererGLTest,
                            public ::testing::WithParamInterface<NoSliceCase> {};

TEST_P(ViewRendererNoSlice, UpdateBuildsAndUploadsNothing) {
    const NoSliceCase& c = GetParam();
    createContext(16, 16);
    if (c.load) {
        ASSERT_TRUE(loadTestVolume(volume, 8, 8, 8, [](int, int, int) { return 1000; }));
    }
    if (c.setVolume) renderer.setVolume(&volume);
    if (c.allocate) renderer.allocateSliceImages();
    glMatrixMode(GL_PROJECTION);
    // Leaves a recognisable shift in the projection. Entry 12 is the x offset in OpenGL's column
    // order, and it stays at 1 unless the projection is replaced; the slice projection would put
    // -1 there.
    glTranslatef(1.0f, 2.0f, 3.0f);
    renderer.updateSliceTexture();
    EXPECT_EQ(renderer.getSliceTexture(), -1);
    EXPECT_FALSE(TextureManager::hasInstance());
    EXPECT_EQ(renderer.getSliceWidth(), 128);
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(projection[12], 1.0f) << "the projection was replaced";
}

INSTANTIATE_TEST_SUITE_P(States, ViewRendererNoSlice,
                         ::testing::Values(NoSliceCase{"NoVolume", false, false, false},
                                           NoSliceCase{"VolumeNotLoaded", true, false, true},
                                           NoSliceCase{"ImagesNotSized", true, true, false}),
                         [](const ::testing::TestParamInfo<NoSliceCase>& info) {
                             return info.param.name;
                         });

// The two uploads use slices that differ in blue alone, low z first and high z second. The blue in
// a texture level therefore tells which of the uploads it came from.
TEST_F(ViewRendererGLTest, FirstUpdateCreatesMipmappedTextureLaterOnesReplaceLevelZeroOnly) {
    createContext(64, 64);
    const OctantVolume vol{64, 64, 64};
    ASSERT_TRUE(loadTestVolume(volume, vol.dimX, vol.dimY, vol.dimZ,
                               [&](int x, int y, int z) { return vol.density(x, y, z); }));
    buildOctantTable(volume);
    renderer.setVolume(&volume);
    renderer.allocateSliceImages();

    renderer.setSlice(10, 1);  // lower z half: blue dim
    renderer.updateSliceTexture();
    const int texture = renderer.getSliceTexture();
    ASSERT_NE(texture, -1);
    ASSERT_TRUE(TextureManager::hasInstance());
    TextureManager* manager = TextureManager::instance();
    EXPECT_EQ(manager->getTextureName(0), texture);
    EXPECT_EQ(manager->getTextureCount(), 1);
    EXPECT_TRUE(glIsTexture(GLuint(texture)));

    renderer.setSlice(50, 1);  // upper z half: blue bright
    renderer.updateSliceTexture();
    // The name must stay the same and the count at 1: the second update writes into the existing
    // texture instead of adding another one for each slice shown.
    EXPECT_EQ(renderer.getSliceTexture(), texture);
    EXPECT_EQ(manager->getTextureCount(), 1);

    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    GLint size = 0;
    // The 64 x 64 slice sits in a texture 128 wide. Halving 128 seven times gives 1, so level 7 is
    // the last of a full chain, and asking for its width shows whether the chain was built.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size);
    EXPECT_EQ(size, 128);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 7, GL_TEXTURE_WIDTH, &size);
    EXPECT_EQ(size, 1) << "the full mipmap chain exists";

    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> level0(128 * 128 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0.data());
    std::vector<uint8_t> level1(64 * 64 * 4);
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
    // Texel (32, 32) of level 0 and (16, 16) of level 1 lie inside the low-x, low-y quarter.
    const uint8_t* t0 = &level0[(32 * 128 + 32) * 4];
    // The 64 voxels are stretched over 128 texels, so texel 32 of level 0 and texel 16 of level 1
    // both fall near voxel 16, well below the middle at 32.
    const uint8_t* t1 = &level1[(16 * 64 + 16) * 4];
    EXPECT_EQ(describe({t0[0], t0[1], t0[2], t0[3]}), describe(octantColour(false, false, true)));
    // Level 1 still has dim blue, the colour of slice 10, whereas level 0 already shows slice 50.
    // Rebuilding the smaller levels on each update would break this expectation.
    EXPECT_EQ(describe({t1[0], t1[1], t1[2], t1[3]}), describe(octantColour(false, false, false)))
        << "smaller levels keep the first upload";
}

// ---- The redraw protocol ----

// In a process where nothing has been drawn yet; the body runs in a freshly started copy of the
// test program, so no earlier test's frame can have set the process-wide flag.
int renderInFreshProcess() {
    // Every failing step returns its own number, 10 to 15, because the parent process learns
    // nothing but the exit code; the number tells where the child stopped.
    HeadlessGLContext gl;
    if (!gl.create(16, 16)) return 10;
    if (ViewRenderer::getHasDrawn()) return 11;
    ViewRenderer renderer;
    VolData volume;
    if (renderer.render()) return 12;
    renderer.setVolume(&volume);  // set, but not loaded
    if (renderer.render()) return 13;
    if (!renderer.getRedrawPending()) return 14;
    if (ViewRenderer::getHasDrawn()) return 15;
    // The caster was given the address of the local volume, so it is destroyed before that volume
    // goes out of scope.
    RayCaster::destroyInstance();
    return 0;
}

TEST(ViewRendererFreshProcessDeathTest, RenderReturnsFalseUntilTheFirstFrame) {
    // The threadsafe style starts the test program again for the child instead of merely forking
    // it. A plain fork would copy the has-drawn flag as earlier tests left it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The function returns before std::exit runs, so its local renderer and context are destroyed
    // normally. The exit code must be 0, and the empty pattern accepts whatever the child prints.
    EXPECT_EXIT(std::exit(renderInFreshProcess()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ViewRendererGLTest, RenderWithoutLoadedVolumeDrawsNothingAndKeepsTheRequest) {
    createContext(32, 32);
    // The has-drawn flag belongs to the process, so its value depends on which tests ran earlier.
    // Comparing with the value noted here keeps the result independent of the test order.
    const bool drawnBefore = ViewRenderer::getHasDrawn();
    clearToMarker();
    EXPECT_EQ(renderer.render(), drawnBefore);
    renderer.setVolume(&volume);
    EXPECT_EQ(renderer.render(), drawnBefore);
    EXPECT_TRUE(renderer.getRedrawPending());
    EXPECT_EQ(countMarkerPixels(), 32 * 32);
}

class ViewRendererQuality : public ViewRendererGLTest,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(ViewRendererQuality, SliceDisplayDrawsTheSliceForEitherRequest) {
    createContext(32, 32);
    applySliceDisplayState();
    ASSERT_TRUE(loadTestVolume(volume, 8, 8, 8, [](int, int, int) { return 4095; }));
    renderer.setVolume(&volume);
    renderer.allocateSliceImages();
    renderer.updateSliceTexture();
    // Whatever quality is asked for, the slice display draws the slice and nothing else.
    RayCaster::instance()->setImageSize(64, 64);
    // The image size of 64 set above is a tell-tale: a preview cast by mistake would change it to
    // 128, which the width check further down would notice.
    renderer.requestRedraw(GetParam());
    clearToMarker();
    EXPECT_TRUE(renderer.render());
    EXPECT_TRUE(ViewRenderer::getHasDrawn());
    EXPECT_FALSE(renderer.getRedrawPending());
    EXPECT_EQ(countMarkerPixels(), 0);
    const Rgba centre = pixelAt(gl.readPixels(), 32, 16, 16);
    EXPECT_EQ(describe(centre), describe({255, 255, 255, 255})) << "grey ramp at 4095";
    EXPECT_EQ(RayCaster::instance()->getImageWidth(), 64);

    // Nothing pending: the next paint draws nothing but still reports the earlier frame.
    clearToMarker();
    // The return value says whether a frame has been drawn at some time, not whether this call
    // drew one. The untouched marker is what shows that nothing was painted.
    EXPECT_TRUE(renderer.render());
    EXPECT_EQ(countMarkerPixels(), 32 * 32);
}

INSTANTIATE_TEST_SUITE_P(Requests, ViewRendererQuality, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "HighQuality" : "Preview";
                         });

TEST_F(ViewRendererGLTest, RequestIsConsumedWithoutDrawingWhenNeitherDisplayIsEnabled) {
    createContext(32, 32);
    ASSERT_TRUE(loadTestVolume(volume, 8, 8, 8, [](int, int, int) { return 3000; }));
    renderer.setVolume(&volume);
    renderer.allocateSliceImages();
    renderer.setShowSlices(false);
    renderer.setRayCastEnabled(false);
    RayCaster::instance()->setImageSize(64, 64);
    // Size 64 and step 0.5 differ from the preview's 128 and 10, so a cast that ran without being
    // displayed would still be noticed.
    RayCaster::instance()->setStepSize(0.5f);
    const bool drawnBefore = ViewRenderer::getHasDrawn();
    renderer.requestRedraw(false);
    clearToMarker();
    EXPECT_EQ(renderer.render(), drawnBefore);
    // The request is gone although nothing was drawn. That is why enabling the ray-cast display
    // below has no effect until requestRedraw is called again.
    EXPECT_FALSE(renderer.getRedrawPending());
    EXPECT_EQ(countMarkerPixels(), 32 * 32);
    EXPECT_EQ(RayCaster::instance()->getImageWidth(), 64);
    EXPECT_EQ(RayCaster::instance()->getStepSize(), 0.5f);

    // Enabling the ray-cast display later needs a new request.
    renderer.setRayCastEnabled(true);
    EXPECT_EQ(renderer.render(), drawnBefore);
    EXPECT_EQ(countMarkerPixels(), 32 * 32);
}

// A 32^3 volume, dense where y < 16 or x < 8: a ray-cast picture that is bright in its lower
// half and in the left quarter of its upper half.
int lShapeDensity(int x, int y, int) {
    return (y < 16 || x < 8) ? 3000 : 0;
}

TEST_F(ViewRendererGLTest, PreviewFrameCasts128x128AtStep10WithoutProgress) {
    createContext(400, 300);
    applyRayCastDisplayState();
    ASSERT_TRUE(loadTestVolume(volume, 32, 32, 32, lShapeDensity));
    RecordingSink sink;
    RayCaster* caster = showRayCastOfVolume(sink);
    // Size and step start at values the preview does not use, so finding 128 and 10 afterwards
    // shows that the preview itself set them. They are not put back after the frame.
    caster->setImageSize(256, 256);
    caster->setStepSize(1.0f);
    glEnable(GL_TEXTURE_2D);

    renderer.requestRedraw(false);
    clearToMarker();
    EXPECT_TRUE(renderer.render());
    EXPECT_TRUE(ViewRenderer::getHasDrawn());
    EXPECT_FALSE(renderer.getRedrawPending());
    EXPECT_EQ(caster->getImageWidth(), 128);
    EXPECT_EQ(caster->getImageHeight(), 128);
    EXPECT_EQ(caster->getStepSize(), 10.0f);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "the preview disables texturing afterwards";
    EXPECT_TRUE(sink.labels.empty());
    EXPECT_TRUE(sink.ranges.empty());
    EXPECT_TRUE(sink.positions.empty());

    // The picture: 300 pixels square in the middle, black margins of 50 on either side, the
    // image's bottom row at the bottom.
    const std::vector<uint8_t> pixels = gl.readPixels();
    EXPECT_EQ(countMarkerPixels(), 0);
    EXPECT_EQ(describe(pixelAt(pixels, 400, 20, 100)), describe({0, 0, 0, 255}));
    EXPECT_EQ(describe(pixelAt(pixels, 400, 380, 100)), describe({0, 0, 0, 255}));
    // The sample points map to the picture by (x - 50) x 128 / 300. Column 200 is image column 64,
    // near voxel x = 16, and column 80 is about 13, near x = 3. Row 240 is image row 102, in the
    // upper half, where just x < 8 is dense: hence black at 200 and bright at 80.
    EXPECT_GT(pixelAt(pixels, 400, 200, 60).r, 100) << "lower half of the volume";
    EXPECT_EQ(pixelAt(pixels, 400, 200, 240).r, 0) << "upper right of the volume is empty";
    EXPECT_GT(pixelAt(pixels, 400, 80, 240).r, 100) << "upper left quarter is dense";
}

TEST_F(ViewRendererGLTest, HighQualityFrameKeepsTheDialogsSettingsAndReportsProgress) {
    createContext(64, 64);
    applyRayCastDisplayState();
    ASSERT_TRUE(loadTestVolume(volume, 32, 32, 32, lShapeDensity));
    RecordingSink sink;
    RayCaster* caster = showRayCastOfVolume(sink);
    // Size, step and mode all differ from what a preview would leave or from the values set
    // elsewhere in these tests, so they must come through the frame unchanged.
    caster->setImageSize(64, 64);
    caster->setStepSize(0.5f);
    caster->setMode(2);

    renderer.requestRedraw(true);
    clearToMarker();
    EXPECT_TRUE(renderer.render());
    EXPECT_FALSE(renderer.getRedrawPending());
    EXPECT_EQ(caster->getImageWidth(), 64);
    EXPECT_EQ(caster->getStepSize(), 0.5f);
    EXPECT_EQ(caster->getMode(), 2);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << "a full-quality frame leaves texturing on";
    ASSERT_FALSE(sink.labels.empty());
    EXPECT_EQ(sink.labels.front(), "Generating image...");
    EXPECT_EQ(sink.labels.back(), "Progress");
    ASSERT_EQ(sink.ranges.size(), 1u);
    // The range runs over the 64 image rows, 0 to 63, and is announced once per frame.
    EXPECT_EQ(sink.ranges[0], std::make_pair(0, 63));
    EXPECT_EQ(countMarkerPixels(), 0);
    const std::vector<uint8_t> pixels = gl.readPixels();
    EXPECT_GT(pixelAt(pixels, 64, 32, 10).r, 100);
    // Image and window are both 64 wide, so pixels match one to one. Point (50, 50) lies near
    // voxel (25, 25), outside both arms of the L, while (32, 10) falls in its dense lower half.
    EXPECT_EQ(pixelAt(pixels, 64, 50, 50).r, 0);

    // The request was consumed: the next paint computes nothing.
    sink.labels.clear();
    EXPECT_TRUE(renderer.render());
    EXPECT_TRUE(sink.labels.empty());
}

// ---- Full-quality frames on a thread of their own ----

// With a frame-done notifier the frame is cast on a thread of its own: render() starts it and
// draws nothing; a complete frame is drawn at the first render() after finishFrame, exactly as
// the frame cast inside render() is; a cancelled one is dropped and the picture before stays.
class ViewRendererFrameThread : public ViewRendererGLTest {
protected:
    // The counter is atomic because the notifier may run on the frame's thread while the test
    // polls it. The listener's record is a plain vector, so the tests read it after finishFrame.
    std::atomic<int> done{0};
    std::vector<bool> listened;

    void useFrameThread() {
        // Setting a notifier is what moves full-quality frames to their own thread. A test that
        // needs the synchronous picture has to render it before calling this.
        renderer.setFrameDoneNotifier([this] { done.fetch_add(1); });
        renderer.setFrameListener([this](bool running) { listened.push_back(running); });
    }
    // The argument is the total number of frames ended since the test began, not the number still
    // to come, so a second frame waits for 2. After 60000 sleeps of a millisecond the assertion
    // fails instead of hanging the run. finishFrame then has to be called before the renderer
    // counts the frame as over.
    void waitForFrameEnd(int ends) {
        for (int i = 0; i < 60000 && done.load() < ends; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(done.load(), ends);
        renderer.finishFrame();
    }
};

TEST_F(ViewRendererFrameThread, CompleteFrameIsDrawnAfterItsEndAsTheSynchronousOne) {
    createContext(64, 64);
    applyRayCastDisplayState();
    ASSERT_TRUE(loadTestVolume(volume, 32, 32, 32, lShapeDensity));
    RecordingSink sink;
    RayCaster* caster = showRayCastOfVolume(sink);
    caster->setImageSize(64, 64);
    caster->setStepSize(0.5f);
    caster->setMode(2);
    renderer.requestRedraw(true);
    clearToMarker();
    renderer.render();
    // The reference picture is taken while no notifier is set, with the same volume, size, step
    // and mode as the threaded frame, so the two can be compared byte for byte.
    const std::vector<uint8_t> synchronous = gl.readPixels();

    useFrameThread();
    renderer.requestRedraw(true);
    clearToMarker();
    renderer.render();
    EXPECT_FALSE(renderer.getRedrawPending());
    EXPECT_EQ(countMarkerPixels(), 64 * 64) << "nothing is drawn while the frame is cast";
    waitForFrameEnd(1);
    EXPECT_FALSE(renderer.isFrameRunning());
    EXPECT_EQ(listened, (std::vector<bool>{true, false}));
    EXPECT_FALSE(caster->wasCancelled());
    // This render starts no new cast, as the request was consumed when the thread started. It
    // draws the image that finishFrame took over.
    renderer.render();
    EXPECT_EQ(gl.readPixels(), synchronous);
    EXPECT_EQ(sink.labels.back(), "Progress");
}

TEST_F(ViewRendererFrameThread, CancelledFrameKeepsThePictureAndEndsItsProgress) {
    createContext(64, 64);
    applyRayCastDisplayState();
    ASSERT_TRUE(loadTestVolume(volume, 32, 32, 32, lShapeDensity));
    RecordingSink sink;
    RayCaster* caster = showRayCastOfVolume(sink);
    // Rows wait until the test has asked for the cancel: the frame is stopped mid-way.
    std::atomic<bool> asked{false};
    // Rows 0 to 7 pass freely and later ones wait, so the frame is certain to have begun and
    // cannot complete before the cancel. The hook refers to a local flag, so no frame may still be
    // using it when the test returns.
    caster->setRowStartHook([&asked](int row) {
        while (row >= 8 && !asked.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
    caster->setImageSize(64, 64);
    caster->setStepSize(0.5f);
    caster->setMode(2);
    useFrameThread();
    clearToMarker();
    renderer.requestRedraw(true);
    renderer.render();
    ASSERT_TRUE(renderer.isFrameRunning());
    renderer.cancelFrame();
    // The rows are released after cancelFrame and not before. In the other order the remaining
    // rows could finish first, and the frame would count as complete.
    asked.store(true);
    waitForFrameEnd(1);
    EXPECT_TRUE(caster->wasCancelled());
    EXPECT_EQ(listened, (std::vector<bool>{true, false}));
    renderer.render();
    EXPECT_EQ(countMarkerPixels(), 64 * 64) << "a cancelled frame draws nothing";
    ASSERT_FALSE(sink.positions.empty());
    // A cancelled frame sets the bar back to 0 and the label to its resting text, so the progress
    // display doesn't stay halfway.
    EXPECT_EQ(sink.positions.back(), 0);
    EXPECT_LT(sink.positions.size(), 64u) << "the frame did not report every row";
    EXPECT_EQ(sink.labels.back(), "Progress");

    // The request does not outlive its frame: the next one is complete.
    caster->setRowStartHook({});
    renderer.requestRedraw(true);
    renderer.render();
    // The first frame has already raised the counter to 1, so the end of this one is number 2.
    waitForFrameEnd(2);
    EXPECT_FALSE(caster->wasCancelled());
    renderer.render();
    EXPECT_LT(countMarkerPixels(), 64 * 64);
}

TEST_F(ViewRendererFrameThread, RequestsDuringTheFrameWaitForItsEnd) {
    createContext(64, 64);
    applyRayCastDisplayState();
    ASSERT_TRUE(loadTestVolume(volume, 32, 32, 32, lShapeDensity));
    RecordingSink sink;
    RayCaster* caster = showRayCastOfVolume(sink);
    std::atomic<bool> release{false};
    // Here every row waits, row 0 included, which keeps the frame running for as long as the test
    // needs to place its second request.
    caster->setRowStartHook([&release](int) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
    caster->setImageSize(64, 64);
    caster->setStepSize(0.5f);
    useFrameThread();
    renderer.requestRedraw(true);
    renderer.render();
    ASSERT_TRUE(renderer.isFrameRunning());
    renderer.requestRedraw(false);
    // While a frame runs, this render must neither start the preview nor drop its request. Casting
    // it now would change the caster's image to 128 x 128 while rows of the 64 x 64 frame are
    // still being written.
    renderer.render();
    EXPECT_TRUE(renderer.getRedrawPending()) << "a preview waits for the frame's end";
    EXPECT_EQ(caster->getImageWidth(), 64) << "the frame's image is not resized under it";
    // The release has to come before the wait, or the held rows would keep the frame from ending
    // until the wait runs out.
    release.store(true);
    waitForFrameEnd(1);
    // One render is enough to serve the waiting preview. No second waitForFrameEnd follows,
    // because previews are cast inside render even when a notifier is set.
    renderer.render();
    EXPECT_FALSE(renderer.getRedrawPending());
    EXPECT_EQ(caster->getImageWidth(), 128) << "then the preview is cast";
}

// ---- Mouse rotation ----

struct MouseCase {
    const char* name;
    std::vector<std::pair<int, int>> recorded;  // positions recorded first, without rotating
    int x;
    int y;
    bool rotate;
    bool rotates;  // a rotation is expected
    float axisX;   // expected axis (dy, dx, 0)
    float axisY;
    // The angle is -0.01 times the length of the mouse step in pixels. A step of (3, 4) has length
    // 5 and gives -0.05 about the axis (4, 3, 0).
    double angle;  // expected angle in radians
};

// Right-handed rotation by angle about the axis, for column vectors, in double precision.
void expectedRotation(double ax, double ay, double az, double angle, double r[3][3]) {
    // The axis is brought to unit length first, so it may be given as the raw mouse step. A zero
    // axis would divide by zero, so the parameterised test calls this just for cases that expect a
    // rotation.
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    const double x = ax / n, y = ay / n, z = az / n;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double m[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                            {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                            {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[i][j];
}

class ViewRendererMouse : public ViewRendererGLTest,
                          public ::testing::WithParamInterface<MouseCase> {};

TEST_P(ViewRendererMouse, TurnsTheCasterByTheStepAndRecordsThePosition) {
    const MouseCase& c = GetParam();
    // Recording without rotation sets the starting point of the step. The loop below then confirms
    // that the view is still the identity, so the matrix examined later comes from a single step.
    for (const auto& [x, y] : c.recorded) renderer.mouseRotate(x, y, false);
    const Matrix4 identity;
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(RayCaster::instance()->getViewMatrix().m[i], identity.m[i]);

    renderer.mouseRotate(c.x, c.y, c.rotate);
    EXPECT_EQ(renderer.getLastMouseX(), c.x);
    EXPECT_EQ(renderer.getLastMouseY(), c.y);
    const Matrix4& view = RayCaster::instance()->getViewMatrix();
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (c.rotates) expectedRotation(c.axisX, c.axisY, 0.0, c.angle, r);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // The fourth row and column must stay those of the identity: a mouse step turns the
            // view but neither moves nor scales it. The tolerance of 2e-6 allows for the caster's
            // single-precision floats.
            const double e = row < 3 && col < 3 ? r[row][col] : (row == col ? 1.0 : 0.0);
            EXPECT_NEAR(view.at(row, col), e, 2e-6) << "element (" << row << ", " << col << ")";
        }
    }
}

// A step from (10, 10) to (0, 6) gives dx = -10 and dy = -4, so the axis is (-4, -10) and the
// length the root of 116. It still turns although x is 0; the turn is left out when both
// coordinates are 0 or the position hasn't changed.
INSTANTIATE_TEST_SUITE_P(
    Steps, ViewRendererMouse,
    ::testing::Values(
        MouseCase{"Step10_10To13_14", {{10, 10}}, 13, 14, true, true, 4, 3, -0.05},
        MouseCase{"FirstStepFromOrigin", {}, 3, 4, true, true, 4, 3, -0.05},
        MouseCase{"HorizontalDragTurnsAboutY", {{100, 50}}, 90, 50, true, true, 0, -10, -0.1},
        MouseCase{"VerticalDragTurnsAboutX", {{100, 50}}, 100, 70, true, true, 20, 0, -0.2},
        MouseCase{"StepToXZeroStillTurns",
                  {{10, 10}},
                  0,
                  6,
                  true,
                  true,
                  -4,
                  -10,
                  -0.01 * std::sqrt(116.0)},
        MouseCase{
            "StepMeasuredFromLastRecord", {{10, 10}, {13, 14}}, 16, 18, true, true, 4, 3, -0.05},
        MouseCase{"RotateFalseOnlyRecords", {{10, 10}}, 13, 14, false, false, 0, 0, 0},
        MouseCase{"OriginRecordsWithoutTurning", {{10, 10}}, 0, 0, true, false, 0, 0, 0},
        MouseCase{"SamePositionDoesNotTurn", {{5, 7}}, 5, 7, true, false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<MouseCase>& info) { return info.param.name; });

TEST_F(ViewRendererGLTest, MouseStepAfterOriginIsMeasuredFromOrigin) {
    renderer.mouseRotate(10, 10, false);
    // The move to (0, 0) does not turn the view but is recorded, so the next step is (3, 4) with
    // length 5. Measured from (10, 10) instead, it would be (-7, -6), with another axis and an
    // angle of about -0.092.
    renderer.mouseRotate(0, 0, true);
    renderer.mouseRotate(3, 4, true);
    double r[3][3];
    expectedRotation(4, 3, 0, -0.05, r);
    const Matrix4& view = RayCaster::instance()->getViewMatrix();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(view.at(row, col), r[row][col], 2e-6);
}

}  // namespace
