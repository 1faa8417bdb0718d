// Pixel rules of DrawContext: each case draws on a small white bitmap and compares every pixel
// with a picture written out by hand from the GDI rules.
#include "DrawContext.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Colours are COLORREF values with red in the lowest byte, so 0x0000FF is red and 0xFF0000 is
// blue, the reverse of the usual RGB notation.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;

// Any colour outside the palette becomes '?', which no expected picture contains, so a stray
// colour fails the comparison. The switch compares all 32 bits: 0xFFFFFFFF, which getPixel returns
// outside the bitmap, is not kWhite.
char symbolOf(uint32_t colour) {
    switch (colour) {
        case kWhite:
            return '.';
        case kBlack:
            return 'K';
        case kRed:
            return 'R';
        case kGreen:
            return 'G';
        case kBlue:
            return 'B';
        default:
            return '?';
    }
}

// The bitmap as rows of symbols, so a failure shows the whole picture.
std::string picture(const DrawContext& dc) {
    std::string text;
    for (int y = 0; y < dc.height(); ++y) {
        for (int x = 0; x < dc.width(); ++x) {
            text += symbolOf(dc.getPixel(x, y));
        }
        text += '\n';
    }
    return text;
}

// Ends each line with a newline, the last one included, just as picture() does; the two strings
// could not match otherwise.
std::string rows(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    return text;
}

// A new bitmap is black, the same as the default pen, so a default-pen line would be invisible
// without this fill.
DrawContext whiteContext(int width, int height) {
    DrawContext dc(width, height);
    // The last two arguments are exclusive right and bottom coordinates, so width and height cover
    // exactly the whole bitmap.
    dc.fillSolidRect(0, 0, width, height, kWhite);
    return dc;
}

// One row of the table. The callback gets a fresh white 10 x 8 context and selects any pen or
// brush it needs; nothing carries over from another case.
struct DrawCase {
    const char* name;
    std::function<void(DrawContext&)> draw;
    std::vector<std::string> expected;  // 10 x 8 pixels, one string per row
};

class DrawContextPixels : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawContextPixels, MatchesHandDrawnPicture) {
    DrawContext dc = whiteContext(10, 8);
    GetParam().draw(dc);
    EXPECT_EQ(picture(dc), rows(GetParam().expected));
}

const DrawCase kDrawCases[] = {
    {"RectangleRightAndBottomExclusive",
     [](DrawContext& dc) {
         dc.selectPen(kRed, 1);
         dc.selectBrush(kBlue);
         // Columns 2 to 6 and rows 3 to 5 are painted. The pen takes the outermost pixels, leaving
         // columns 3 to 5 of row 4 to the brush.
         dc.rectangle(2, 3, 7, 6);
     },
     {"..........", "..........", "..........", "..RRRRR...", "..RBBBR...", "..RRRRR...",
      "..........", ".........."}},
    {"RectangleCornersInAnyOrder",
     [](DrawContext& dc) {
         dc.selectPen(kRed, 1);
         dc.selectBrush(kBlue);
         // The same corners as above, swapped. They must be sorted before the right and bottom
         // edges are excluded, or the picture would shift.
         dc.rectangle(7, 6, 2, 3);
     },
     {"..........", "..........", "..........", "..RRRRR...", "..RBBBR...", "..RRRRR...",
      "..........", ".........."}},
    {"RectangleHollowBrushKeepsInterior",
     [](DrawContext& dc) {
         dc.fillSolidRect(0, 0, 10, 8, kGreen);
         dc.selectPen(kBlack, 1);
         dc.selectHollowBrush();
         // The green background shows that the interior is left alone; on white, a white fill
         // would go unnoticed.
         dc.rectangle(1, 1, 9, 7);
     },
     {"GGGGGGGGGG", "GKKKKKKKKG", "GKGGGGGGKG", "GKGGGGGGKG", "GKGGGGGGKG", "GKGGGGGGKG",
      "GKKKKKKKKG", "GGGGGGGGGG"}},
    {"RectangleTwoPixelPenReachesLeftAndUp",
     [](DrawContext& dc) {
         dc.selectPen(kRed, 2);
         dc.selectHollowBrush();
         // The outline runs along columns 2 and 7 and rows 2 and 6. A two pixel pen adds the pixel
         // to the left and above, giving columns 1-2 and 6-7, and rows 1-2 and 5-6.
         dc.rectangle(2, 2, 8, 7);
     },
     {"..........", ".RRRRRRR..", ".RRRRRRR..", ".RR...RR..", ".RR...RR..", ".RRRRRRR..",
      ".RRRRRRR..", ".........."}},
    {"RectangleWithoutWidthDrawsNothing",
     [](DrawContext& dc) {
         dc.selectPen(kRed, 1);
         dc.selectBrush(kBlue);
         // Left equals right here, and top equals bottom in the next call. Neither may leave even
         // a border line.
         dc.rectangle(4, 1, 4, 6);
         dc.rectangle(1, 5, 8, 5);
     },
     {"..........", "..........", "..........", "..........", "..........", "..........",
      "..........", ".........."}},
    {"RectangleClippedAtTheBitmapEdge",
     [](DrawContext& dc) {
         dc.selectPen(kRed, 1);
         dc.selectBrush(kBlue);
         // Covers columns -3 to 2 and rows -2 to 2, so only the right and bottom borders are
         // visible. Clipping must not draw a new border along the bitmap edge.
         dc.rectangle(-3, -2, 3, 3);
         dc.rectangle(8, 5, 13, 12);
     },
     {"BBR.......", "BBR.......", "RRR.......", "..........", "..........", "........RR",
      "........RB", "........RB"}},
    {"DefaultPenBlackAndBrushWhite",
     [](DrawContext& dc) {
         dc.fillSolidRect(0, 0, 10, 8, kGreen);
         // No pen or brush is selected, so this also shows that fillSolidRect does not leave its
         // green behind as the current brush.
         dc.rectangle(0, 0, 4, 4);
     },
     {"KKKKGGGGGG", "K..KGGGGGG", "K..KGGGGGG", "KKKKGGGGGG", "GGGGGGGGGG", "GGGGGGGGGG",
      "GGGGGGGGGG", "GGGGGGGGGG"}},
    {"HorizontalLineEndExclusive",
     [](DrawContext& dc) {
         dc.moveTo(1, 1);
         dc.lineTo(6, 1);
     },
     {"..........", ".KKKKK....", "..........", "..........", "..........", "..........",
      "..........", ".........."}},
    {"UpwardLineEndExclusive",
     [](DrawContext& dc) {
         dc.moveTo(3, 7);
         // Rows 7 to 3 are drawn and row 2 is not: the excluded pixel is the one where the line
         // ends, whichever way it runs.
         dc.lineTo(3, 2);
     },
     {"..........", "..........", "..........", "...K......", "...K......", "...K......",
      "...K......", "...K......"}},
    {"DiagonalLine",
     [](DrawContext& dc) {
         dc.moveTo(0, 0);
         dc.lineTo(4, 4);
     },
     {"K.........", ".K........", "..K.......", "...K......", "..........", "..........",
      "..........", ".........."}},
    // y = i / 3 along x: 0, 0.33, 0.67, 1, 1.33, 1.67 round to 0, 0, 1, 1, 1, 2.
    {"ShallowLineNearestPixel",
     [](DrawContext& dc) {
         dc.moveTo(0, 0);
         dc.lineTo(6, 2);
     },
     {"KK........", "..KKK.....", ".....K....", "..........", "..........", "..........",
      "..........", ".........."}},
    // Steep, drawn upwards: x = 6 - i / 2 for rows 6, 5, 4, 3, halves rounded away from the
    // start: 6, 5, 5, 4.
    {"SteepLineDrawnUpwards",
     [](DrawContext& dc) {
         dc.moveTo(6, 6);
         dc.lineTo(4, 2);
     },
     {"..........", "..........", "..........", "....K.....", ".....K....", ".....K....",
      "......K...", ".........."}},
    {"PolylineSharesItsJoint",
     [](DrawContext& dc) {
         dc.moveTo(0, 5);
         dc.lineTo(3, 2);
         // The first line stops short of (3, 2) and the second starts by drawing it, so the joint
         // has no gap.
         dc.lineTo(6, 5);
     },
     {"..........", "..........", "...K......", "..K.K.....", ".K...K....", "K.........",
      "..........", ".........."}},
    {"TwoPixelLineCoversLeftAndUp",
     [](DrawContext& dc) {
         dc.selectPen(kBlue, 2);
         dc.moveTo(2, 4);
         // The line visits columns 2 to 5 of row 4. Each point also covers its left and upper
         // neighbours, which gives columns 1 to 5 of rows 3 and 4.
         dc.lineTo(6, 4);
     },
     {"..........", "..........", "..........", ".BBBBB....", ".BBBBB....", "..........",
      "..........", ".........."}},
    {"ThreePixelLineCentred",
     [](DrawContext& dc) {
         dc.selectPen(kGreen, 3);
         dc.moveTo(4, 1);
         // The points are rows 1 to 3, each widened by one pixel on every side. Rows 0 and 4 are
         // therefore painted although the end point itself is excluded.
         dc.lineTo(4, 4);
     },
     {"...GGG....", "...GGG....", "...GGG....", "...GGG....", "...GGG....", "..........",
      "..........", ".........."}},
    {"LineToCurrentPositionDrawsNothing",
     [](DrawContext& dc) {
         dc.moveTo(5, 5);
         dc.lineTo(5, 5);
     },
     {"..........", "..........", "..........", "..........", "..........", "..........",
      "..........", ".........."}},
    {"LineLeavingTheBitmapIsClipped",
     [](DrawContext& dc) {
         dc.moveTo(7, 5);
         // Visits columns 7 to 12, of which 7 to 9 exist. The second line starts outside at -5 and
         // must still show columns 0 and 1.
         dc.lineTo(13, 5);
         dc.moveTo(-5, 7);
         dc.lineTo(2, 7);
     },
     {"..........", "..........", "..........", "..........", "..........", ".......KKK",
      "..........", "KK........"}},
    {"FillSolidRectExclusiveEdges",
     [](DrawContext& dc) { dc.fillSolidRect(1, 2, 4, 4, kGreen); },
     {"..........", "..........", ".GGG......", ".GGG......", "..........", "..........",
      "..........", ".........."}},
};

// The generator puts the case name in the test name instead of an index. Names must be unique and
// made of characters GoogleTest accepts, so no spaces.
INSTANTIATE_TEST_SUITE_P(Rules, DrawContextPixels, ::testing::ValuesIn(kDrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DrawContext, NewBitmapIsBlackWithRequestedSize) {
    DrawContext dc(7, 3);
    EXPECT_EQ(dc.width(), 7);
    EXPECT_EQ(dc.height(), 3);
    EXPECT_EQ(dc.getImage().format(), QImage::Format_RGB32);
    EXPECT_EQ(picture(dc), rows({"KKKKKKK", "KKKKKKK", "KKKKKKK"}));
}

TEST(DrawContext, EmptyBitmapAcceptsDrawing) {
    DrawContext dc(0, 5);
    dc.rectangle(0, 0, 4, 4);
    dc.lineTo(3, 3);
    EXPECT_EQ(dc.width(), 0);
    // With no columns, even (0, 0) lies outside, and getPixel answers 0xFFFFFFFF, GDI's
    // CLR_INVALID, which differs from white.
    EXPECT_EQ(dc.getPixel(0, 0), 0xFFFFFFFFu);
}

// COLORREF keeps red in the lowest byte; the image holds ordinary RGB.
TEST(DrawContext, ColourRefBytesLandInTheRightChannels) {
    DrawContext dc(3, 1);
    dc.setPixel(0, 0, 0x0000FF);
    dc.setPixel(1, 0, 0x00FF00);
    // Three different bytes expose any swapped channel: red 0x12, green 0x34, blue 0x56.
    dc.setPixel(2, 0, 0x563412);
    EXPECT_EQ(dc.getImage().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(dc.getImage().pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(dc.getImage().pixel(2, 0), qRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(dc.getPixel(2, 0), 0x563412u);
}

TEST(DrawContext, LineMovesTheCurrentPositionToItsEnd) {
    DrawContext dc(4, 4);
    dc.moveTo(1, 2);
    EXPECT_EQ(dc.getCurrentX(), 1);
    EXPECT_EQ(dc.getCurrentY(), 2);
    // The position becomes the requested end point, even off the bitmap, not the last visible
    // pixel.
    dc.lineTo(-7, 9);
    EXPECT_EQ(dc.getCurrentX(), -7);
    EXPECT_EQ(dc.getCurrentY(), 9);
}

DrawContext numberedSource() {
    DrawContext source(4, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Rows hold 1 to 4, 11 to 14 and 21 to 24. Each value names its source pixel, and none
            // equals black or white.
            source.setPixel(x, y, uint32_t(10 * y + x + 1));
        }
    }
    return source;
}

TEST(DrawContext, BitBltCopiesABlockUnchanged) {
    const DrawContext source = numberedSource();
    DrawContext target = whiteContext(6, 5);
    // Here 3 and 2 are a width and height, not right and bottom coordinates. Target (2, 1) becomes
    // 12 and target (4, 2) becomes 24.
    target.bitBlt(2, 1, 3, 2, source, 1, 1);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Target (2, 1) receives source (1, 1).
            const int sourceX = x - 2 + 1;
            const int sourceY = y - 1 + 1;
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            const uint32_t expected = inside ? uint32_t(10 * sourceY + sourceX + 1) : kWhite;
            EXPECT_EQ(target.getPixel(x, y), expected) << "at " << x << ", " << y;
        }
    }
}

TEST(DrawContext, BitBltClipsAgainstBothBitmaps) {
    const DrawContext source = numberedSource();
    DrawContext target = whiteContext(3, 3);
    // Starts left of and above the source and reaches past the target's right edge.
    target.bitBlt(0, 0, 10, 10, source, -1, -1);
    // Target row 0 and column 0 would come from source row and column -1, so they keep their
    // white.
    EXPECT_EQ(target.getPixel(0, 0), kWhite);
    EXPECT_EQ(target.getPixel(1, 0), kWhite);
    EXPECT_EQ(target.getPixel(0, 1), kWhite);
    // Clipping the source on the left and top must move the target start as well: source (0, 0)
    // lands on (1, 1), and source (1, 1), value 12, on (2, 2).
    EXPECT_EQ(target.getPixel(1, 1), 1u);
    EXPECT_EQ(target.getPixel(2, 1), 2u);
    EXPECT_EQ(target.getPixel(1, 2), 11u);
    EXPECT_EQ(target.getPixel(2, 2), 12u);
    // A block entirely outside changes nothing.
    target.bitBlt(5, 5, 2, 2, source, 0, 0);
    // The previous call lies outside the 3 x 3 target, this one outside the 4 x 3 source.
    target.bitBlt(0, 0, 2, 2, source, 9, 9);
    EXPECT_EQ(target.getPixel(1, 1), 1u);
}

TEST(DrawContext, BitBltWithinOneContextReadsTheOriginalPixels) {
    DrawContext dc = numberedSource();
    // The ranges overlap: 1 2 3 4 must become 1 1 2 3. Copying pixel by pixel from the left would
    // read values already overwritten and give 1 1 1 1.
    dc.bitBlt(1, 0, 3, 1, dc, 0, 0);
    EXPECT_EQ(dc.getPixel(0, 0), 1u);
    EXPECT_EQ(dc.getPixel(1, 0), 1u);
    EXPECT_EQ(dc.getPixel(2, 0), 2u);
    EXPECT_EQ(dc.getPixel(3, 0), 3u);
}

}  // namespace
