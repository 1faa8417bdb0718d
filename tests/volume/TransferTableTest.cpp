// The transfer table built from a density range and control points: stepped colours, the
// piecewise linear opacity curve, and nothing outside the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TestVolume.h"
#include "VolData.h"

namespace {

// COLORREF values: red in the lowest byte.
constexpr uint32_t kRed = 0x000000ff;
constexpr uint32_t kGreen = 0x0000ff00;
constexpr uint32_t kBlue = 0x00ff0000;

struct Point {
    int density;
    uint32_t colour;
    float alpha;
};

// A table entry widened to int, so that a mismatch prints numbers and whole entries can be
// compared at once.
struct Entry {
    int red, green, blue, alpha;
    bool operator==(const Entry& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "(" << e.red << ", " << e.green << ", " << e.blue << ", " << e.alpha << ")";
}

Entry entryOf(const TransferEntry& e) {
    return {e.red, e.green, e.blue, e.alpha};
}

// Unpacks the colour from the low byte up: 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
// The alpha is already in table units, 0 to 255.
Entry colourEntry(uint32_t colour, int alpha) {
    return {int(colour & 0xff), int((colour >> 8) & 0xff), int((colour >> 16) & 0xff), alpha};
}

std::vector<ControlPoint> controlPoints(const std::vector<Point>& points) {
    std::vector<ControlPoint> result;
    for (const Point& p : points) {
        ControlPoint cp;
        cp.density = p.density;
        // The rectangle is derived from the density, so a sort that moved the fields of two points
        // separately would leave a mismatched pair.
        cp.markerRect = {p.density, 1, p.density + 10, 11};
        cp.colour = p.colour;
        cp.alpha = p.alpha;
        result.push_back(cp);
    }
    return result;
}

// The points are passed by non-const reference because building the table sorts them in place. An
// empty vector is passed as a null pointer with count 0.
void build(VolData& volume, int start, int end, std::vector<ControlPoint>& points) {
    volume.buildTransferTable(start, end, points.empty() ? nullptr : points.data(),
                              int(points.size()));
}

}  // namespace

struct TableCase {
    const char* name;
    int start;
    int end;
    std::vector<Point> points;
    std::vector<std::pair<int, Entry>> expected;
};

std::ostream& operator<<(std::ostream& out, const TableCase& c) {
    return out << c.name;
}

class TransferTableTest : public testing::TestWithParam<TableCase> {};

TEST_P(TransferTableTest, EntriesInsideTheRangeAndNothingOutside) {
    const TableCase& c = GetParam();
    VolData volume;
    // The ramp left by the load makes an entry outside the range noticeable if the build fails to
    // clear it.
    ASSERT_TRUE(TestVolume::load(volume, 2, 2, 2, TestVolume::noise(8, 4)));  // full grey ramp
    std::vector<ControlPoint> points = controlPoints(c.points);
    build(volume, c.start, c.end, points);
    const TransferEntry* table = volume.getTransferTable();
    for (const auto& [density, entry] : c.expected) {
        EXPECT_EQ(entryOf(table[density]), entry) << "density " << density;
    }
    // A reversed range needs no special case: with 300..100 each density is below 300 or above
    // 100, so the whole table has to be zero.
    for (int d = 0; d < kDensityCount; ++d) {
        const Entry e = entryOf(table[d]);
        if (d < c.start || d > c.end) {
            ASSERT_EQ(e, (Entry{0, 0, 0, 0})) << "density " << d << " lies outside the range";
        } else {
            for (int component : {e.red, e.green, e.blue, e.alpha}) {
                ASSERT_TRUE(component >= 0 && component <= 255) << "density " << d;
            }
        }
    }
}

// The opacity runs linearly from 0 at the start through the points to 1 at the end and is stored
// as 255 times the value, rounded. In OnePoint density 100 has 0.25, so 63.75 becomes 64, and
// density 200 has 127.5, stored as 128. The colour is that of the first point strictly above the
// density, or of the last point if there is none: in TwoPoints density 99 is red and density 100
// already blue.
INSTANTIATE_TEST_SUITE_P(
    Builds, TransferTableTest,
    testing::Values(
        TableCase{"NoPointsPartialRange",
                  100,
                  200,
                  {},
                  {{99, {0, 0, 0, 0}},
                   {100, {0, 0, 0, 255}},
                   {200, {255, 255, 255, 255}},
                   {201, {0, 0, 0, 0}}}},
        TableCase{"OnePoint",
                  0,
                  400,
                  {{200, kGreen, 0.5f}},
                  {{0, colourEntry(kGreen, 0)},
                   {100, colourEntry(kGreen, 64)},
                   {200, colourEntry(kGreen, 128)},
                   {300, colourEntry(kGreen, 191)},
                   {400, colourEntry(kGreen, 255)},
                   {401, {0, 0, 0, 0}}}},
        TableCase{"TwoPoints",
                  0,
                  400,
                  {{100, kRed, 0.2f}, {300, kBlue, 0.6f}},
                  {{0, colourEntry(kRed, 0)},
                   {99, colourEntry(kRed, 50)},
                   {100, colourEntry(kBlue, 51)},
                   {200, colourEntry(kBlue, 102)},
                   {300, colourEntry(kBlue, 153)},
                   {350, colourEntry(kBlue, 204)},
                   {400, colourEntry(kBlue, 255)}}},
        // Points outside the range colour the edges of the range but leave the curve alone.
        TableCase{"PointsOutsideTheRange",
                  100,
                  200,
                  {{50, kGreen, 0.9f}, {150, kRed, 0.5f}, {250, kBlue, 0.1f}},
                  {{100, colourEntry(kRed, 0)},
                   {125, colourEntry(kRed, 64)},
                   {149, colourEntry(kRed, 125)},
                   {150, colourEntry(kBlue, 128)},
                   {175, colourEntry(kBlue, 191)},
                   {200, colourEntry(kBlue, 255)}}},
        // A point on the range's ends sets the opacity there instead of 0 and 1.
        TableCase{"PointsOnTheEnds",
                  0,
                  400,
                  {{0, kRed, 0.75f}, {400, kBlue, 0.25f}},
                  {{0, colourEntry(kBlue, 191)},
                   {200, colourEntry(kBlue, 128)},
                   {399, colourEntry(kBlue, 64)},
                   {400, colourEntry(kBlue, 64)}}},
        TableCase{"ColourBytes",
                  10,
                  20,
                  {{15, 0x00332211, 1.0f}},
                  {{10, {0x11, 0x22, 0x33, 0}},
                   {15, {0x11, 0x22, 0x33, 255}},
                   {20, {0x11, 0x22, 0x33, 255}}}},
        TableCase{"SingleDensityNoPoints", 300, 300, {}, {{300, {0, 0, 0, 255}}}},
        TableCase{"SingleDensityPointElsewhere",
                  300,
                  300,
                  {{200, kRed, 0.75f}},
                  {{300, colourEntry(kRed, 0)}}},
        TableCase{"SingleDensityPointOnIt",
                  300,
                  300,
                  {{300, kBlue, 0.75f}},
                  {{300, colourEntry(kBlue, 191)}}},
        TableCase{"ReversedRangeNoPoints", 300, 100, {}, {}},
        TableCase{"ReversedRangeWithPoints", 300, 100, {{200, kRed, 0.5f}}, {}},
        TableCase{"TopOfTheAxis",
                  4000,
                  4095,
                  {{4095, kGreen, 0.25f}},
                  {{4000, colourEntry(kGreen, 0)}, {4095, colourEntry(kGreen, 64)}}}),
    [](const testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(TransferTable, NoPointsOverTheFullRangeIsTheLoadRamp) {
    VolData loaded;
    ASSERT_TRUE(TestVolume::load(loaded, 1, 1, 1, {9}));
    VolData built;
    // This object has loaded no file: building the table does not need samples.
    built.buildTransferTable(0, 4095, nullptr, 0);
    for (int d = 0; d < kDensityCount; ++d) {
        ASSERT_EQ(entryOf(built.getTransferTable()[d]), entryOf(loaded.getTransferTable()[d]))
            << "density " << d;
    }
}

TEST(TransferTable, RebuildForgetsThePreviousTable) {
    VolData volume;
    std::vector<ControlPoint> points = controlPoints({{1000, kRed, 0.5f}});
    build(volume, 0, 4095, points);
    std::vector<ControlPoint> none;
    // The first build covers all densities, this one only 100..200. Entries 50 and 1000 must be
    // cleared, and 100 must be the black start of the grey ramp without a trace of red.
    build(volume, 100, 200, none);
    EXPECT_EQ(entryOf(volume.getTransferTable()[50]), (Entry{0, 0, 0, 0}));
    EXPECT_EQ(entryOf(volume.getTransferTable()[1000]), (Entry{0, 0, 0, 0}));
    EXPECT_EQ(entryOf(volume.getTransferTable()[100]), (Entry{0, 0, 0, 255}));
}

TEST(TransferTable, SortsThePointsInPlaceKeepingEachPointWhole) {
    VolData volume;
    std::vector<ControlPoint> points = controlPoints(
        {{300, kBlue, 0.6f}, {100, kRed, 0.2f}, {4000, kGreen, 0.9f}, {5, 0x00010203, 0.1f}});
    const std::vector<ControlPoint> original = points;
    build(volume, 0, 400, points);
    ASSERT_EQ(points.size(), 4u);
    // Maps each sorted position to its original index: density 5 was at index 3. The point at 4000
    // lies outside 0..400 and is still sorted with the others.
    const int order[] = {3, 1, 0, 2};
    for (size_t i = 0; i < points.size(); ++i) {
        const ControlPoint& expected = original[order[i]];
        EXPECT_EQ(points[i].density, expected.density);
        EXPECT_EQ(points[i].colour, expected.colour);
        EXPECT_EQ(points[i].alpha, expected.alpha);
        EXPECT_EQ(points[i].markerRect.left, expected.markerRect.left);
        EXPECT_EQ(points[i].markerRect.right, expected.markerRect.right);
    }
}

namespace {

// The opacity curve in double precision: knots (start, 0), the points inside the range, (end, 1).
double opacity(int j, int start, int end, const std::vector<Point>& sorted) {
    std::vector<std::pair<int, double>> knots = {{start, 0.0}};
    for (const Point& p : sorted) {
        // A point exactly at j decides the value before the fixed ends are looked at, so a point
        // at start or end replaces 0 or 1 there.
        if (p.density == j && j >= start && j <= end) return p.alpha;
        if (p.density >= start && p.density <= end) knots.push_back({p.density, p.alpha});
    }
    knots.push_back({end, 1.0});
    // start is tested before end: for a range of one density without a point on it the opacity is
    // 0, as SingleDensityPointElsewhere expects.
    if (j == start) return 0.0;
    if (j == end) return 1.0;
    std::pair<int, double> below = knots.front();
    std::pair<int, double> above = knots.back();
    // Keeps the last knot below j. If a point lies on start, two knots share that density and the
    // point, stored later, wins over the fixed 0.
    for (const auto& k : knots) {
        if (k.first < j) below = k;
    }
    // Runs backwards, so the last assignment is the nearest knot above j. A point on end precedes
    // the fixed 1 and therefore wins. With 0.75 at 0 and 0.25 at 400, density 200 gets 0.5.
    for (auto it = knots.rbegin(); it != knots.rend(); ++it) {
        if (it->first > j) above = *it;
    }
    // j is strictly between start and end here, so below.first < j < above.first and the divisor
    // is positive.
    return below.second +
           (above.second - below.second) * double(j - below.first) / (above.first - below.first);
}

}  // namespace

TEST(TransferTable, RandomPointSetsFollowTheColourStepsAndOpacityCurve) {
    uint32_t state = 2024;
    auto next = [&state](uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % bound);
    };
    for (int round = 0; round < 40; ++round) {
        int start = next(4096), end = next(4096);
        if (start > end) std::swap(start, end);
        // Distinct densities, so "the first point above j" has one colour.
        std::vector<Point> points;
        const int count = next(31);
        // Draws until count distinct densities are found; with 4096 densities and at most 30
        // points this ends.
        while (int(points.size()) < count) {
            const int density = next(4096);
            if (std::any_of(points.begin(), points.end(),
                            [&](const Point& p) { return p.density == density; })) {
                continue;
            }
            // Braced initialisers are evaluated from left to right, so the colour is drawn before
            // the opacity.
            points.push_back({density, uint32_t(next(1 << 24)), float(next(1001)) / 1000.0f});
        }
        // Built before points is sorted below, so the volume receives the points in the order they
        // were drawn.
        std::vector<ControlPoint> controls = controlPoints(points);
        VolData volume;
        build(volume, start, end, controls);

        std::sort(points.begin(), points.end(),
                  [](const Point& a, const Point& b) { return a.density < b.density; });
        for (int i = 0; i < count; ++i) ASSERT_EQ(controls[i].density, points[i].density);

        SCOPED_TRACE(testing::Message() << "round " << round << ", range " << start << ".." << end
                                        << ", " << count << " points");
        const TransferEntry* table = volume.getTransferTable();
        // Without points the table holds a grey ramp and there is no colour to look up;
        // points.back() would be invalid, so the loop is skipped.
        for (int j = start; j <= end && count > 0; ++j) {
            // The comparison is strict: a point's own density already takes the colour of the next
            // point, if there is one.
            auto above = std::find_if(points.begin(), points.end(),
                                      [j](const Point& p) { return p.density > j; });
            const uint32_t colour = above != points.end() ? above->colour : points.back().colour;
            const Entry e = entryOf(table[j]);
            ASSERT_EQ(e.red, int(colour & 0xff)) << "density " << j;
            ASSERT_EQ(e.green, int((colour >> 8) & 0xff)) << "density " << j;
            ASSERT_EQ(e.blue, int((colour >> 16) & 0xff)) << "density " << j;
            // Within one step: single precision may round a value next to a half the other way.
            ASSERT_NEAR(e.alpha, int(255.0 * opacity(j, start, end, points) + 0.5), 1)
                << "density " << j;
        }
        for (int d = 0; d < kDensityCount; ++d) {
            if (d >= start && d <= end) continue;
            ASSERT_EQ(entryOf(table[d]), (Entry{0, 0, 0, 0})) << "density " << d;
        }
    }
}
