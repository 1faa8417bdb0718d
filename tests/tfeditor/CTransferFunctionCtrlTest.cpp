// The transfer-function editor on a 400 x 100 client area: placement, hit-testing, sorting,
// deletion, zoom history, the table rebuild after each edit, and the composed picture.
#include "CTransferFunctionCtrl.h"

#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "Phantom.h"
#include "VolData.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;

constexpr int kWidth = 400;
constexpr int kHeight = 100;

// A 101 x 1 x 1 volume: 100 voxels of density 1023 and one of 2047, so the histogram holds 50.0
// at 1023 and 0.5 at 2047. In a 400-pixel control over 0..4095 column 100 shows density 1023
// (100 * 4095 / 400 = 1023.75) and column 200 density 2047 (2047.5); no other column shows
// either.
class TinyVolume {
public:
    TinyVolume() {
        std::vector<int16_t> samples(101, 1023);
        samples[50] = 2047;
        const std::string path = dir.filePath("tiny.dat").toStdString();
        loaded = writeVolumeFile(path, 101, 1, 1, samples) && volume.loadFile(path);
    }
    QTemporaryDir dir;
    VolData volume;
    bool loaded = false;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tiny.loaded);
        ctrl.resize(kWidth, kHeight);
        ctrl.setVolume(tiny.volume);
    }

    const ControlPoint& point(int slot) const { return ctrl.getPoints()[slot]; }
    const TransferEntry& entry(int density) const {
        return tiny.volume.getTransferTable()[density];
    }
    ControlPoint* slot(int index) { return const_cast<ControlPoint*>(&ctrl.getPoints()[index]); }

    // Sets both selection edges to the given client x values through the dialog's calls, which
    // store x - 2 or x + 2 (start) and x - 4 or x + 2 (end) depending on the edges' order.
    void select(int x0, int x1) {
        ctrl.setSelectionStart(ctrl.getSelectionX0() > ctrl.getSelectionX1() ? x0 + 2 : x0 - 2);
        ctrl.setSelectionEnd(ctrl.getSelectionX1() > ctrl.getSelectionX0() ? x1 + 4 : x1 - 2);
        ASSERT_EQ(ctrl.getSelectionX0(), x0);
        ASSERT_EQ(ctrl.getSelectionX1(), x1);
    }

    DrawContext picture() {
        std::optional<DrawContext> composed = ctrl.composePicture();
        EXPECT_TRUE(composed.has_value());
        return composed ? *composed : DrawContext(0, 0);
    }

    TinyVolume tiny;
    CTransferFunctionCtrl ctrl;
};

void expectEntry(const TransferEntry& e, int red, int green, int blue, int alpha) {
    EXPECT_EQ(e.red, red);
    EXPECT_EQ(e.green, green);
    EXPECT_EQ(e.blue, blue);
    EXPECT_EQ(e.alpha, alpha);
}

// --- Placement -----------------------------------------------------------------------------

struct Placement {
    const char* name;
    int x;
    int y;
    int density;
    float alpha;
};

class PlacementTest : public EditorTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(PlacementTest, MapsPixelToDensityAndOpacity) {
    const Placement& p = GetParam();
    ctrl.addPoint(p.x, p.y, kGreen);
    ASSERT_EQ(ctrl.getPointCount(), 1);
    EXPECT_EQ(point(0).density, p.density);
    EXPECT_FLOAT_EQ(point(0).alpha, p.alpha);
    EXPECT_EQ(point(0).colour, kGreen);
    // Not shown, so not yet repainted: the marker is centred on the placement pixel.
    EXPECT_EQ(point(0).markerRect.left, p.x - 5);
    EXPECT_EQ(point(0).markerRect.top, p.y - 5);
    EXPECT_EQ(point(0).markerRect.right, p.x + 5);
    EXPECT_EQ(point(0).markerRect.bottom, p.y + 5);
}

// density = (1 - (400 - x) / 400) * 4095 truncated, clamped to 0..4095;
// alpha = (100 - y - 5) / 100, clamped to 0..1.
INSTANTIATE_TEST_SUITE_P(FullRange, PlacementTest,
                         ::testing::Values(Placement{"Centre", 200, 45, 2047, 0.5f},
                                           Placement{"LeftEdge", 0, 45, 0, 0.5f},
                                           Placement{"RightEdge", 400, 45, 4095, 0.5f},
                                           Placement{"QuarterFrom1023_75", 100, 75, 1023, 0.2f},
                                           Placement{"BeyondRightClamped", 500, 45, 4095, 0.5f},
                                           Placement{"BeyondLeftClamped", -40, 45, 0, 0.5f},
                                           Placement{"NearBottomClampedToZero", 200, 96, 2047,
                                                     0.0f},
                                           Placement{"TopRow", 200, 0, 2047, 0.95f},
                                           Placement{"AboveTopClampedToOne", 200, -10, 2047, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, PlacementInAZoomedRangeAddsToItsStart) {
    select(100, 300);
    ctrl.zoomToSelection();
    ASSERT_EQ(ctrl.getRangeStart(), 1023);
    ASSERT_EQ(ctrl.getRangeEnd(), 3071);
    ctrl.addPoint(200, 45, kGreen);  // 1023 + 0.5 * 2048
    EXPECT_EQ(point(0).density, 2047);
    ctrl.addPoint(0, 45, kGreen);
    EXPECT_EQ(point(0).density, 1023);
}

// --- Repaint and hit-testing ----------------------------------------------------------------

TEST_F(EditorTest, PaintMovesMarkerToTheDensityColumn) {
    ctrl.addPoint(200, 45, kGreen);
    picture();
    // 400 / 4095 * 2047 = 199.95, truncated to 199.
    EXPECT_EQ(point(0).markerRect.left, 194);
    EXPECT_EQ(point(0).markerRect.right, 204);
    EXPECT_EQ(point(0).markerRect.top, 40);
    EXPECT_EQ(point(0).markerRect.bottom, 50);
}

TEST_F(EditorTest, EditsRepaintBeforeReturning) {
    ctrl.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ctrl));
    ctrl.addPoint(200, 45, kGreen);
    // Only a paint moves the marker off the placement pixel.
    EXPECT_EQ(point(0).markerRect.left, 194);
    ctrl.movePoint(slot(0), 300, 45);  // density 3071, column 400 / 4095 * 3071 = 299.97
    EXPECT_EQ(point(0).markerRect.left, 294);
}

TEST_F(EditorTest, ShownControlShowsTheComposedPicture) {
    ctrl.addPoint(200, 45, kGreen);
    ctrl.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ctrl));
    const QImage shown = ctrl.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage composed = picture().getImage();
    ASSERT_EQ(shown.size(), composed.size());
    EXPECT_TRUE(shown == composed);
}

struct Hit {
    const char* name;
    int x;
    int y;
    bool found;
};

class HitTest : public EditorTest, public ::testing::WithParamInterface<Hit> {};

TEST_P(HitTest, MarkerContainsLeftAndTopEdgesOnly) {
    ctrl.addPoint(200, 45, kGreen);
    picture();  // marker (194, 40, 204, 50)
    const ControlPoint* hit = ctrl.hitTest(GetParam().x, GetParam().y);
    if (GetParam().found) {
        EXPECT_EQ(hit, &ctrl.getPoints()[0]);
    } else {
        EXPECT_EQ(hit, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(AfterRepaint, HitTest,
                         ::testing::Values(Hit{"TopLeftCorner", 194, 40, true},
                                           Hit{"RightEdgeExclusive", 204, 45, false},
                                           Hit{"LastColumnAndRow", 203, 49, true},
                                           Hit{"BottomEdgeExclusive", 199, 50, false},
                                           Hit{"LeftOfMarker", 193, 45, false},
                                           Hit{"AboveMarker", 199, 39, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, HitTestFindsTheFirstSlotOfOverlappingMarkers) {
    ctrl.addPoint(200, 45, kGreen);
    ctrl.addPoint(202, 47, kRed);
    picture();
    EXPECT_EQ(ctrl.hitTest(200, 46), &ctrl.getPoints()[0]);
    EXPECT_EQ(ctrl.hitTest(204, 51), &ctrl.getPoints()[1]);
}

// --- Sorting, deletion, capacity --------------------------------------------------------------

TEST_F(EditorTest, ThirdAddSortsSlotsByDensityAndDeleteClosesTheGap) {
    ctrl.addPoint(30, 45, kRed);    // density 307
    ctrl.addPoint(10, 45, kGreen);  // density 102
    ctrl.addPoint(20, 45, kBlue);   // density 204
    ASSERT_EQ(ctrl.getPointCount(), 3);
    EXPECT_EQ(point(0).density, 102);
    EXPECT_EQ(point(0).colour, kGreen);
    EXPECT_EQ(point(1).density, 204);
    EXPECT_EQ(point(1).colour, kBlue);
    EXPECT_EQ(point(2).density, 307);
    EXPECT_EQ(point(2).colour, kRed);

    ctrl.deletePoint(slot(1));
    ASSERT_EQ(ctrl.getPointCount(), 2);
    EXPECT_EQ(point(0).density, 102);
    EXPECT_EQ(point(1).density, 307);
    EXPECT_EQ(point(1).colour, kRed);
    EXPECT_EQ(point(1).markerRect.left, 25);  // moved along with the point
    const ControlPoint& freed = point(2);
    EXPECT_EQ(freed.density, 0);
    EXPECT_EQ(freed.colour, 0u);
    EXPECT_EQ(freed.alpha, 0.0f);
    EXPECT_EQ(freed.markerRect.left, 0);
    EXPECT_EQ(freed.markerRect.top, 0);
    EXPECT_EQ(freed.markerRect.right, 0);
    EXPECT_EQ(freed.markerRect.bottom, 0);
}

TEST_F(EditorTest, DeletingTheLastSlotZeroesIt) {
    ctrl.addPoint(10, 45, kGreen);
    ctrl.addPoint(30, 45, kRed);
    ctrl.deletePoint(slot(1));
    ASSERT_EQ(ctrl.getPointCount(), 1);
    EXPECT_EQ(point(0).colour, kGreen);
    EXPECT_EQ(point(1).density, 0);
    EXPECT_EQ(point(1).colour, 0u);
}

TEST_F(EditorTest, ThirtyFirstPointIsRefusedButTheTableStillRebuilt) {
    for (int i = 0; i < 30; ++i) {
        ctrl.addPoint(10 + 12 * i, 45, kRed);
    }
    ASSERT_EQ(ctrl.getPointCount(), 30);
    tiny.volume.setGreyRamp(0, 4095);  // so the rebuild is visible
    ASSERT_EQ(entry(0).alpha, 255);
    ctrl.addPoint(5, 45, kBlue);
    EXPECT_EQ(ctrl.getPointCount(), 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(point(i).colour, kRed);
    }
    expectEntry(entry(0), 255, 0, 0, 0);
}

// --- Selection and zoom -----------------------------------------------------------------------

TEST_F(EditorTest, SelectionEdgesOffsetByTheirOrder) {
    ctrl.setSelectionStart(98);  // 98 + 2, as -1 > -1 does not hold
    EXPECT_EQ(ctrl.getSelectionX0(), 100);
    ctrl.setSelectionEnd(298);  // -1 > 100 does not hold: 298 + 2
    EXPECT_EQ(ctrl.getSelectionX1(), 300);
    ctrl.setSelectionEnd(350);  // 300 > 100: 350 - 4
    EXPECT_EQ(ctrl.getSelectionX1(), 346);
    ctrl.setSelectionStart(360);  // 100 > 346 does not hold: 360 + 2
    EXPECT_EQ(ctrl.getSelectionX0(), 362);
    ctrl.setSelectionStart(50);  // 362 > 346: 50 - 2
    EXPECT_EQ(ctrl.getSelectionX0(), 48);
    ctrl.setSelectionEnd(20);  // 346 > 48: 20 - 4
    EXPECT_EQ(ctrl.getSelectionX1(), 16);
}

struct Zoom {
    const char* name;
    int x0;
    int x1;
    int start;
    int end;
};

class ZoomTest : public EditorTest, public ::testing::WithParamInterface<Zoom> {};

TEST_P(ZoomTest, SelectionBecomesTheRangeAndZoomOutReturns) {
    const Zoom& z = GetParam();
    select(z.x0, z.x1);
    ctrl.zoomToSelection();
    EXPECT_EQ(ctrl.getRangeStart(), z.start);
    EXPECT_EQ(ctrl.getRangeEnd(), z.end);
    EXPECT_EQ(ctrl.getZoomLevel(), 1);
    EXPECT_EQ(ctrl.getSelectionX0(), -1);
    EXPECT_EQ(ctrl.getSelectionX1(), -1);
    ctrl.zoomOut();
    EXPECT_EQ(ctrl.getRangeStart(), 0);
    EXPECT_EQ(ctrl.getRangeEnd(), 4095);
    EXPECT_EQ(ctrl.getZoomLevel(), 0);
}

// start = 4095 * x0 / 400 and end = 4095 * x1 / 400, truncated; edges clamped to 0..400.
INSTANTIATE_TEST_SUITE_P(FullRange, ZoomTest,
                         ::testing::Values(Zoom{"Middle", 100, 300, 1023, 3071},
                                           Zoom{"EdgesReversed", 300, 100, 1023, 3071},
                                           Zoom{"ClampedToTheClient", -50, 500, 0, 4095},
                                           Zoom{"LeftQuarter", 0, 100, 0, 1023}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, TenZoomLevelsThenRefusedThenUnwoundInOrder) {
    std::vector<std::pair<int, int>> ranges{{0, 4095}};
    for (int i = 0; i < 10; ++i) {
        select(100, 300);
        ctrl.zoomToSelection();
        ASSERT_EQ(ctrl.getZoomLevel(), i + 1);
        ASSERT_LT(ctrl.getRangeStart(), ctrl.getRangeEnd());
        EXPECT_GT(ctrl.getRangeStart(), ranges.back().first);
        EXPECT_LT(ctrl.getRangeEnd(), ranges.back().second);
        ranges.push_back({ctrl.getRangeStart(), ctrl.getRangeEnd()});
    }
    select(150, 250);
    ctrl.zoomToSelection();
    EXPECT_EQ(ctrl.getZoomLevel(), 10);
    EXPECT_EQ(ctrl.getRangeStart(), ranges.back().first);
    EXPECT_EQ(ctrl.getRangeEnd(), ranges.back().second);
    EXPECT_EQ(ctrl.getSelectionX0(), 150);
    EXPECT_EQ(ctrl.getSelectionX1(), 250);

    for (int level = 9; level >= 0; --level) {
        ctrl.zoomOut();
        EXPECT_EQ(ctrl.getZoomLevel(), level);
        EXPECT_EQ(ctrl.getRangeStart(), ranges[level].first);
        EXPECT_EQ(ctrl.getRangeEnd(), ranges[level].second);
        EXPECT_EQ(ctrl.getSelectionX0(), -1);
    }
    ctrl.zoomOut();
    EXPECT_EQ(ctrl.getZoomLevel(), 0);
    EXPECT_EQ(ctrl.getRangeStart(), 0);
    EXPECT_EQ(ctrl.getRangeEnd(), 4095);
}

TEST_F(EditorTest, ResetViewReturnsToTheFullRange) {
    select(100, 300);
    ctrl.zoomToSelection();
    select(100, 300);
    ctrl.zoomToSelection();
    select(10, 20);
    ctrl.resetView();
    EXPECT_EQ(ctrl.getRangeStart(), 0);
    EXPECT_EQ(ctrl.getRangeEnd(), 4095);
    EXPECT_EQ(ctrl.getZoomLevel(), 0);
    EXPECT_EQ(ctrl.getSelectionX0(), -1);
    EXPECT_EQ(ctrl.getSelectionX1(), -1);
    ctrl.zoomOut();
    EXPECT_EQ(ctrl.getRangeStart(), 0);
    EXPECT_EQ(ctrl.getRangeEnd(), 4095);
}

// Once the range is narrower than the control, a short selection can map both edges to one
// density; the zoom then keeps one density step inside the previous range.
struct NarrowZoom {
    const char* name;
    int x0;
    int x1;
    int startOffset;  // from the previous range's start (1023, ten densities wide)
};

class NarrowZoomTest : public EditorTest, public ::testing::WithParamInterface<NarrowZoom> {};

TEST_P(NarrowZoomTest, SameDensityEdgesWidenToOneStep) {
    select(100, 101);
    ctrl.zoomToSelection();
    ASSERT_EQ(ctrl.getRangeStart(), 1023);
    ASSERT_EQ(ctrl.getRangeEnd(), 1033);  // 4095 * 101 / 400 = 1033.99
    select(GetParam().x0, GetParam().x1);
    ctrl.zoomToSelection();
    EXPECT_EQ(ctrl.getZoomLevel(), 2);
    EXPECT_EQ(ctrl.getRangeStart(), 1023 + GetParam().startOffset);
    EXPECT_EQ(ctrl.getRangeEnd(), 1023 + GetParam().startOffset + 1);
    // The mapping and the drawing work in the one-step range.
    ctrl.addPoint(200, 45, kGreen);
    EXPECT_EQ(point(0).density, ctrl.getRangeStart());
    const DrawContext dc = picture();
    EXPECT_EQ(dc.getPixel(0, 0), kBlack);
    ctrl.zoomOut();
    EXPECT_EQ(ctrl.getRangeStart(), 1023);
    EXPECT_EQ(ctrl.getRangeEnd(), 1033);
}

INSTANTIATE_TEST_SUITE_P(TenDensities, NarrowZoomTest,
                         ::testing::Values(NarrowZoom{"Inside", 100, 101,
                                                      2},  // 2.5 and 2.525 both truncate to 2
                                           NarrowZoom{"AtTheRightEdge", 400, 450, 9},
                                           NarrowZoom{"AtTheLeftEdge", -20, 10, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Transfer-table rebuild -------------------------------------------------------------------

TEST_F(EditorTest, EveryEditRebuildsTheTable) {
    ctrl.addPoint(200, 45, kRed);  // density 2047, alpha 0.5
    expectEntry(entry(0), 255, 0, 0, 0);
    expectEntry(entry(2047), 255, 0, 0, 128);  // 255 * 0.5 + 0.5
    expectEntry(entry(4095), 255, 0, 0, 255);

    ctrl.movePoint(slot(0), 100, 75);  // density 1023, alpha 0.2
    expectEntry(entry(1023), 255, 0, 0, 51);
    EXPECT_EQ(entry(2559).alpha, 153);  // halfway from 0.2 at 1023 to 1.0 at 4095: 0.6

    ctrl.setPointColour(slot(0), kBlue);
    expectEntry(entry(1023), 0, 0, 255, 51);

    select(200, 300);  // 2047..3071: the point at 1023 lies outside
    ctrl.zoomToSelection();
    expectEntry(entry(2046), 0, 0, 0, 0);
    expectEntry(entry(2047), 0, 0, 255, 0);
    expectEntry(entry(3071), 0, 0, 255, 255);
    expectEntry(entry(3072), 0, 0, 0, 0);

    ctrl.zoomOut();
    expectEntry(entry(1023), 0, 0, 255, 51);
    expectEntry(entry(4095), 0, 0, 255, 255);

    select(0, 100);
    ctrl.zoomToSelection();
    ctrl.resetView();
    expectEntry(entry(4095), 0, 0, 255, 255);

    ctrl.deletePoint(slot(0));  // no points: the grey ramp
    expectEntry(entry(0), 0, 0, 0, 255);
    expectEntry(entry(2048), 128, 128, 128, 255);
    expectEntry(entry(4095), 255, 255, 255, 255);
}

// --- Without a volume, and without pixels -----------------------------------------------------

TEST(EditorWithoutVolume, StartsEmptyOverTheFullRangeAndLeavesTheMouseToItsParent) {
    CTransferFunctionCtrl ctrl;
    EXPECT_TRUE(ctrl.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(ctrl.getVolume(), nullptr);
    EXPECT_EQ(ctrl.getRangeStart(), 0);
    EXPECT_EQ(ctrl.getRangeEnd(), 4095);
    EXPECT_EQ(ctrl.getZoomLevel(), 0);
    EXPECT_EQ(ctrl.getSelectionX0(), -1);
    EXPECT_EQ(ctrl.getSelectionX1(), -1);
    EXPECT_EQ(ctrl.getPointCount(), 0);
    for (int i = 0; i < CTransferFunctionCtrl::kMaxPoints; ++i) {
        EXPECT_EQ(ctrl.getPoints()[i].density, 0);
        EXPECT_EQ(ctrl.getPoints()[i].markerRect.right, 0);
    }
}

TEST(EditorWithoutVolume, EditsChangeNothingAndNothingIsDrawn) {
    CTransferFunctionCtrl ctrl;
    ctrl.resize(kWidth, kHeight);
    ctrl.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ctrl));
    ctrl.addPoint(200, 45, kRed);
    EXPECT_EQ(ctrl.getPointCount(), 0);
    ctrl.setSelectionStart(98);
    ctrl.setSelectionEnd(298);
    ctrl.zoomToSelection();
    EXPECT_EQ(ctrl.getZoomLevel(), 0);
    EXPECT_EQ(ctrl.getSelectionX0(), 100);
    EXPECT_EQ(ctrl.getSelectionX1(), 300);
    ctrl.resetView();
    EXPECT_EQ(ctrl.getSelectionX0(), 100);
    ctrl.zoomOut();
    EXPECT_EQ(ctrl.getRangeEnd(), 4095);
    EXPECT_FALSE(ctrl.composePicture().has_value());
    // No frame, no selection: the paint leaves the widget's background alone.
    const QImage shown = ctrl.grab().toImage();
    EXPECT_NE(shown.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_NE(shown.pixel(100, 2), qRgb(255, 0, 0));
}

TEST_F(EditorTest, ResetEditorForgetsVolumePointsAndZoom) {
    ctrl.addPoint(200, 45, kRed);
    select(100, 300);
    ctrl.zoomToSelection();
    select(10, 20);
    ctrl.resetEditor();
    EXPECT_EQ(ctrl.getVolume(), nullptr);
    EXPECT_EQ(ctrl.getPointCount(), 0);
    EXPECT_EQ(point(0).density, 0);
    EXPECT_EQ(point(0).colour, 0u);
    EXPECT_EQ(ctrl.getRangeStart(), 0);
    EXPECT_EQ(ctrl.getRangeEnd(), 4095);
    EXPECT_EQ(ctrl.getZoomLevel(), 0);
    EXPECT_EQ(ctrl.getSelectionX0(), -1);
    EXPECT_EQ(ctrl.getSelectionX1(), -1);
    // The table is left as the last edit built it, until the next volume is edited.
    const TransferEntry before = entry(2047);
    ctrl.addPoint(200, 45, kGreen);
    EXPECT_EQ(ctrl.getPointCount(), 0);
    EXPECT_EQ(entry(2047).alpha, before.alpha);
    ctrl.setVolume(tiny.volume);
    EXPECT_EQ(ctrl.getVolume(), &tiny.volume);
}

struct EmptyClient {
    const char* name;
    int width;
    int height;
    bool zoomRefused;  // the zoom maps client x only, so it needs just a width
};

class EmptyClientTest : public EditorTest, public ::testing::WithParamInterface<EmptyClient> {};

TEST_P(EmptyClientTest, MapsAndDrawsNothing) {
    ctrl.addPoint(200, 45, kRed);
    ASSERT_EQ(ctrl.getPointCount(), 1);
    ctrl.resize(GetParam().width, GetParam().height);
    ASSERT_EQ(ctrl.width(), GetParam().width);
    ASSERT_EQ(ctrl.height(), GetParam().height);
    tiny.volume.setGreyRamp(0, 4095);

    ctrl.addPoint(100, 45, kGreen);
    EXPECT_EQ(ctrl.getPointCount(), 1);
    expectEntry(entry(0), 255, 0, 0, 0);  // still rebuilt
    ctrl.movePoint(slot(0), 100, 75);
    EXPECT_EQ(point(0).density, 2047);
    EXPECT_FLOAT_EQ(point(0).alpha, 0.5f);
    EXPECT_FALSE(ctrl.composePicture().has_value());
    select(100, 300);
    ctrl.zoomToSelection();
    if (GetParam().zoomRefused) {
        EXPECT_EQ(ctrl.getZoomLevel(), 0);
        EXPECT_EQ(ctrl.getRangeEnd(), 4095);
    } else {
        EXPECT_EQ(ctrl.getZoomLevel(), 1);
        EXPECT_EQ(ctrl.getRangeEnd(), 3071);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmptyClientTest,
                         ::testing::Values(EmptyClient{"NoWidth", 0, 100, true},
                                           EmptyClient{"NoHeight", 400, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The composed picture ---------------------------------------------------------------------

TEST_F(EditorTest, FrameAndHistogramBars) {
    const DrawContext dc = picture();
    ASSERT_EQ(dc.width(), kWidth);
    ASSERT_EQ(dc.height(), kHeight);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {0, 0}, {399, 0}, {0, 99}, {399, 99}, {200, 0}, {0, 50}}) {
        EXPECT_EQ(dc.getPixel(x, y), kBlack) << "frame at " << x << ", " << y;
    }
    // Column 200 shows density 2047 with 0.5: 98 * 0.5 = 49 pixels, rows 98 up to 50.
    for (int y = 1; y <= 98; ++y) {
        EXPECT_EQ(dc.getPixel(200, y), y >= 50 ? kBlack : kWhite) << "column 200, row " << y;
    }
    // Column 100 shows density 1023 with 50.0: clipped to the full 98 pixels.
    for (int y = 1; y <= 98; ++y) {
        EXPECT_EQ(dc.getPixel(100, y), kBlack) << "column 100, row " << y;
    }
    // Other columns show densities that do not occur; without points there is no polyline.
    for (int x : {1, 99, 101, 199, 201, 300, 398}) {
        for (int y = 1; y <= 98; ++y) {
            ASSERT_EQ(dc.getPixel(x, y), kWhite) << "at " << x << ", " << y;
        }
    }
}

TEST_F(EditorTest, MarkerAndPolylineThroughItsCentre) {
    ctrl.addPoint(200, 45, kGreen);
    const DrawContext dc = picture();
    // Marker columns 194..203, rows 40..49: black outline, green inside.
    for (int x = 194; x <= 203; ++x) {
        EXPECT_EQ(dc.getPixel(x, 40), kBlack) << x;
        EXPECT_EQ(dc.getPixel(x, 49), kBlack) << x;
    }
    for (int y = 40; y <= 49; ++y) {
        EXPECT_EQ(dc.getPixel(194, y), kBlack) << y;
        EXPECT_EQ(dc.getPixel(203, y), kBlack) << y;
    }
    EXPECT_EQ(dc.getPixel(201, 42), kGreen);
    EXPECT_EQ(dc.getPixel(196, 48), kGreen);
    EXPECT_EQ(dc.getPixel(193, 42), kWhite);
    EXPECT_EQ(dc.getPixel(204, 48), kWhite);
    EXPECT_EQ(dc.getPixel(199, 39), kWhite);
    // The polyline (0, 100) - (199, 45) - (400, 0) lies on top of the marker.
    EXPECT_EQ(dc.getPixel(199, 45), kBlack);
    EXPECT_EQ(dc.getPixel(198, 45), kBlack);  // 100 - 55 * 198 / 199 = 45.3
    EXPECT_EQ(dc.getPixel(198, 46), kGreen);
    EXPECT_EQ(dc.getPixel(50, 86), kBlack);  // 100 - 55 * 50 / 199 = 86.2
    EXPECT_EQ(dc.getPixel(50, 85), kWhite);
    EXPECT_EQ(dc.getPixel(50, 87), kWhite);
    EXPECT_EQ(dc.getPixel(300, 22), kBlack);  // 45 - 45 * 101 / 201 = 22.4
    EXPECT_EQ(dc.getPixel(300, 21), kWhite);
    EXPECT_EQ(dc.getPixel(300, 23), kWhite);
    EXPECT_EQ(dc.getPixel(390, 2), kBlack);  // 45 - 45 * 191 / 201 = 2.2
    EXPECT_EQ(dc.getPixel(390, 1), kWhite);
    EXPECT_EQ(dc.getPixel(390, 3), kWhite);
}

TEST_F(EditorTest, LaterMarkerCoversEarlierSegments) {
    ctrl.addPoint(200, 45, kGreen);  // column 199
    ctrl.addPoint(204, 45, kBlue);   // density 2088, column 203: marker 198..207
    const DrawContext dc = picture();
    // The second segment (199, 45) - (203, 45) lies on top of the blue marker...
    EXPECT_EQ(dc.getPixel(201, 45), kBlack);
    // ...and the blue marker covers the green one's right part.
    EXPECT_EQ(dc.getPixel(200, 42), kBlue);
    EXPECT_EQ(dc.getPixel(198, 42), kBlack);
    EXPECT_EQ(dc.getPixel(197, 42), kGreen);
}

TEST_F(EditorTest, DiagonalWhenNoPointIsVisible) {
    ctrl.addPoint(200, 45, kGreen);
    picture();
    select(0, 100);  // range 0..1023: the point at 2047 lies outside
    ctrl.zoomToSelection();
    const DrawContext dc = picture();
    // Columns 0..5 of the diagonal lie on the frame's bottom row or below the bitmap.
    for (int x = 6; x < kWidth; ++x) {
        // The diagonal (0, 100) - (400, 0): y = 100 - x / 4, halves rounded up the screen.
        const int y = 100 - (x + 2) / 4;
        ASSERT_EQ(dc.getPixel(x, y), kBlack) << "at " << x << ", " << y;
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_NE(dc.getPixel(x, y), kGreen) << "marker drawn at " << x << ", " << y;
        }
    }
    EXPECT_EQ(dc.getPixel(200, 51), kWhite);
    EXPECT_EQ(point(0).markerRect.left, 194);  // kept from the last paint that showed it
}

TEST_F(EditorTest, SelectionFrameTwoPixelsInside) {
    select(100, 300);
    const DrawContext dc = picture();
    // Rectangle (100, 2) - (300, 98) with a 2-pixel red pen: its path runs along columns 100
    // and 299 and rows 2 and 97; the pen also covers the pixel to the left and the one above.
    for (int x : {99, 100, 200, 298, 299}) {
        EXPECT_EQ(dc.getPixel(x, 1), kRed) << x;
        EXPECT_EQ(dc.getPixel(x, 2), kRed) << x;
        EXPECT_EQ(dc.getPixel(x, 96), kRed) << x;
        EXPECT_EQ(dc.getPixel(x, 97), kRed) << x;
    }
    for (int y : {1, 30, 50, 97}) {
        EXPECT_EQ(dc.getPixel(99, y), kRed) << y;
        EXPECT_EQ(dc.getPixel(100, y), kRed) << y;
        EXPECT_EQ(dc.getPixel(298, y), kRed) << y;
        EXPECT_EQ(dc.getPixel(299, y), kRed) << y;
    }
    EXPECT_EQ(dc.getPixel(200, 0), kBlack);  // the frame stays visible above
    EXPECT_EQ(dc.getPixel(150, 3), kWhite);  // hollow inside
    EXPECT_EQ(dc.getPixel(150, 95), kWhite);
    EXPECT_EQ(dc.getPixel(150, 98), kWhite);  // below the selection
    EXPECT_EQ(dc.getPixel(98, 50), kWhite);
    EXPECT_EQ(dc.getPixel(101, 50), kWhite);
    EXPECT_EQ(dc.getPixel(297, 50), kWhite);
    EXPECT_EQ(dc.getPixel(300, 50), kWhite);
}

TEST_F(EditorTest, NoSelectionFrameWithOnlyOneEdge) {
    ctrl.setSelectionStart(98);
    const DrawContext dc = picture();
    EXPECT_EQ(dc.getPixel(99, 50), kWhite);
    EXPECT_EQ(dc.getPixel(150, 2), kWhite);
}

}  // namespace

// --- The drag's hold: a point pressed stays held until the release, whatever the cursor does.

// A drag the way a hand does it: the point is pressed at its centre and the cursor then jumps
// by `step` pixels per move, further than the marker's half width. Each move asks holdPoint
// where the cursor is and moves the point it gets, as the dialog does.
class HoldDragTest : public EditorTest, public ::testing::WithParamInterface<int> {};

TEST_P(HoldDragTest, PressedPointFollowsEveryStep) {
    const int step = GetParam();
    ctrl.addPoint(100, 50, kRed);
    ctrl.addPoint(300, 30, kBlue);
    ctrl.composePicture();  // markers at their density columns, as after a paint
    const MarkerRect r = point(0).markerRect;
    const int x0 = (r.left + r.right) / 2;
    const int y0 = (r.top + r.bottom) / 2;
    ASSERT_EQ(ctrl.holdPoint(x0, y0), slot(0));
    int x = x0;
    int y = y0;
    for (int i = 1; i <= 12; ++i) {
        x = x0 + i * step;  // to the right, past the blue point at 300 for the longer steps
        y = y0 - i * step / 4;
        ControlPoint* held = ctrl.holdPoint(x, y);
        ASSERT_NE(held, nullptr) << "lost after step " << i;
        EXPECT_EQ(held->colour, kRed) << "step " << i;
        ctrl.movePoint(held, x, y);
        EXPECT_EQ(ctrl.getHeldPoint()->colour, kRed) << "step " << i;
    }
    ASSERT_EQ(ctrl.getPointCount(), 2);
    const ControlPoint* red = point(0).colour == kRed ? &point(0) : &point(1);
    EXPECT_EQ(red->density, static_cast<int>((1.0 - (kWidth - x) / double(kWidth)) * 4095));
    EXPECT_EQ(red->markerRect.top, y - 5);
    // The blue point was never moved.
    const ControlPoint* blue = red == &point(0) ? &point(1) : &point(0);
    EXPECT_EQ(blue->colour, kBlue);
    EXPECT_EQ(blue->markerRect.top, 25);
    ctrl.releasePoint();
    EXPECT_EQ(ctrl.getHeldPoint(), nullptr);
    // After the release a position away from every marker holds nothing.
    EXPECT_EQ(ctrl.holdPoint(5, 5), nullptr);
}

INSTANTIATE_TEST_SUITE_P(StepSizes, HoldDragTest, ::testing::Values(1, 8, 20),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "px";
                         });

TEST_F(EditorTest, DragFromEmptySpaceHoldsTheFirstPointItPasses) {
    ctrl.addPoint(200, 50, kGreen);
    ctrl.composePicture();
    EXPECT_EQ(ctrl.holdPoint(20, 50), nullptr);
    EXPECT_EQ(ctrl.holdPoint(120, 50), nullptr);
    const MarkerRect r = point(0).markerRect;
    ControlPoint* held = ctrl.holdPoint(r.left, r.top);
    ASSERT_EQ(held, slot(0));
    EXPECT_EQ(ctrl.holdPoint(390, 90), slot(0));
}

TEST_F(EditorTest, HoldEndsWithTheHeldPointsDeletionAndWithAReset) {
    ctrl.addPoint(100, 50, kRed);
    ctrl.addPoint(300, 50, kBlue);
    ctrl.composePicture();
    // Holding the blue point; deleting the red one moves it down a slot, still held.
    const MarkerRect blue = point(1).markerRect;
    ASSERT_EQ(ctrl.holdPoint(blue.left, blue.top), slot(1));
    ctrl.deletePoint(slot(0));
    ASSERT_NE(ctrl.getHeldPoint(), nullptr);
    EXPECT_EQ(ctrl.getHeldPoint()->colour, kBlue);
    ctrl.deletePoint(ctrl.getHeldPoint());
    EXPECT_EQ(ctrl.getHeldPoint(), nullptr);

    ctrl.addPoint(200, 50, kGreen);
    ctrl.composePicture();
    ASSERT_NE(ctrl.holdPoint(point(0).markerRect.left, point(0).markerRect.top), nullptr);
    ctrl.resetEditor();
    EXPECT_EQ(ctrl.getHeldPoint(), nullptr);
}
