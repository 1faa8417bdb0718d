// The stress driver's invariant checks on hand-made dialog states: a sound state with a volume
// passes, and each kind of broken state is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "InvariantChecker.h"

namespace {

// Starts from one consistent snapshot, applies a small edit and looks at what the checker or the
// state comparison says about it. The sound cases require an empty report; the first table
// requires a given phrase in the checker's report. The second table requires the changed field to
// be named by differences and the hash to change as well. Each parameterised case builds its own
// snapshot, so the cases do not affect one another. The values in soundState and kHead depend on
// each other, and changing one of them can make many cases fail.
const ExpectedVolume kHead{true, "head", 40, 36, 20};

// A consistent state after opening head.dat, adding two points and selecting the second.
PublicState soundState() {
    // The fields have to agree with one another: the first trackbar stands at 5 and the slice
    // index is 4, the trackbar maxima 20, 40 and 36 are dimZ, dimX and dimY, and the label shows
    // the point in the selected slot.
    PublicState s;
    s.title = "Nebulith - head";
    s.slicesTitle = 1;
    s.renderingTitle = 0;
    s.slicesEnabled = s.renderingEnabled = s.transferEnabled = true;
    // One slice plane and one compositing mode are checked. The last two entries, 0 and 1, must
    // agree with trilinear, left at its default, and with light, set below.
    s.buttons = {1, 0, 0, 1, 0, 0, 0, 1};
    s.sliders = {{1, 20, 5, true}, {1, 40, 1, false}, {1, 36, 1, false}, {1, 4095, 2047, false}};
    s.stepSizeIndex = 4;
    s.imageSizeIndex = 2;
    // Density, colour, alpha, in ascending order of density as the checker demands.
    s.points = {{800, 0xff0000, 0.25f}, {1200, 0x00ff00, 0.35f}};
    s.rangeStart = 0;
    s.rangeEnd = 4095;
    s.selectedSlot = 1;
    // Must equal labelText for slot 1 character by character, as the strict check compares whole
    // strings.
    s.infoLabel = "Density (0 - 4095)\nAlpha: 0.35\nDensity: 1200";
    s.showSlices = true;
    s.rayCastEnabled = false;
    s.sliceIndex = 4;
    s.sliceAxis = 1;
    s.volumeLoaded = true;
    s.dimX = 40;
    s.dimY = 36;
    s.dimZ = 20;
    // One below the trackbar position of 2047 given above.
    s.hitValue = 2046;
    s.light = true;
    s.viewVisible = true;
    return s;
}

// No failures give an empty string, so a comparison with "" passes exactly then, and otherwise the
// test output shows every message.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "; ";
    return out;
}

TEST(InvariantChecker, SoundStatesPass) {
    EXPECT_EQ(joined(InvariantChecker::check(soundState(), kHead, true)), "");
    // The label of a point that is no longer selected may stay until the next label update.
    PublicState stale = soundState();
    // The label still shows the point with density 1200. This passes only because strictLabel is
    // false; the strict check would want the form without a point.
    stale.selectedSlot = -1;
    EXPECT_EQ(joined(InvariantChecker::check(stale, kHead, false)), "");
    // The ray-cast display, XZ plane at its last slice.
    PublicState rendering = soundState();
    // Both titles and both renderer flags have to change together, or the checker reports the
    // display.
    rendering.slicesTitle = 0;
    rendering.renderingTitle = 1;
    rendering.showSlices = false;
    rendering.rayCastEnabled = true;
    rendering.sliceAxis = 3;
    // The last valid index of axis 3, since dimY is 36.
    rendering.sliceIndex = 35;
    EXPECT_EQ(joined(InvariantChecker::check(rendering, kHead, true)), "");
}

// One row of the table: an edit, and a phrase its report must contain. The edit also receives the
// expected volume, because some faults exist only when no load is expected.
struct Broken {
    const char* name;
    std::function<void(PublicState&, ExpectedVolume&)> breakIt;
    bool strictLabel;
    const char* reportContains;
};

class InvariantCheckerBroken : public testing::TestWithParam<Broken> {};

// Looks for a part of the report, so further messages caused by the same edit do not fail the
// case. The phrase must therefore be specific enough to come from the intended rule.
TEST_P(InvariantCheckerBroken, IsReported) {
    PublicState s = soundState();
    ExpectedVolume expected = kHead;
    GetParam().breakIt(s, expected);
    const std::string report = joined(InvariantChecker::check(s, expected, GetParam().strictLabel));
    EXPECT_NE(report.find(GetParam().reportContains), std::string::npos) << report;
}

// Many rows sit right at a limit: slice index 20 on an axis of 20 slices, slot 2 of 2 points,
// density 4096, hit value 4095. LabelNotSelectedPoint is the row that sets strictLabel, because
// its label shows a point that exists and the loose check would accept it.
const Broken kBroken[] = {
    {"BothTitles", [](PublicState& s, ExpectedVolume&) { s.renderingTitle = 1; }, false,
     "display titles"},
    {"NoTitle", [](PublicState& s, ExpectedVolume&) { s.slicesTitle = 0; }, false,
     "display titles"},
    {"RendererInOtherDisplay", [](PublicState& s, ExpectedVolume&) { s.rayCastEnabled = true; },
     false, "view renderer"},
    {"ThirtyOnePoints",
     [](PublicState& s, ExpectedVolume&) {
         // All 31 densities are equal, which counts as sorted, so the number of points is what is
         // wrong.
         s.points.assign(31, {100, 0, 0.5f});
         s.selectedSlot = -1;
         // The old label shows a point that the assignment removed; the form without a point keeps
         // the label rules satisfied.
         s.infoLabel = "Density (0 - 4095)\nAlpha: \nDensity: ";
     },
     false, "31 points"},
    {"Unsorted", [](PublicState& s, ExpectedVolume&) { s.points[0].density = 1300; }, false,
     "not sorted"},
    {"DensityBeyondRange", [](PublicState& s, ExpectedVolume&) { s.points[0].density = 4096; },
     false, "has density"},
    {"RangeReversed",
     [](PublicState& s, ExpectedVolume&) {
         // Both ends lie inside 0 to 4095, so only the strict order of start and end is violated.
         s.rangeStart = 2000;
         s.rangeEnd = 2000;
     },
     false, "editor range"},
    {"RangeBeyond4095", [](PublicState& s, ExpectedVolume&) { s.rangeEnd = 4096; }, false,
     "editor range"},
    {"SelectionOutsideArray", [](PublicState& s, ExpectedVolume&) { s.selectedSlot = -2; }, false,
     "outside the point array"},
    {"SelectionBeyondCount", [](PublicState& s, ExpectedVolume&) { s.selectedSlot = 2; }, false,
     "slot 2 of 2"},
    {"LabelOldRange", [](PublicState& s, ExpectedVolume&) { s.rangeEnd = 3000; }, false,
     "does not show the range"},
    {"LabelPointGone",
     [](PublicState& s, ExpectedVolume&) {
         // Removes the point with density 1200 that the label still shows.
         s.points.pop_back();
         // Without this, slot 1 would also be reported as beyond the one remaining point.
         s.selectedSlot = -1;
     },
     false, "shows no existing point"},
    {"LabelNotSelectedPoint", [](PublicState& s, ExpectedVolume&) { s.selectedSlot = 0; }, true,
     "is not the selected point"},
    {"SliceBeyondAxis", [](PublicState& s, ExpectedVolume&) { s.sliceIndex = 20; }, false,
     "slice index 20 outside axis 1"},
    {"NegativeSlice", [](PublicState& s, ExpectedVolume&) { s.sliceIndex = -1; }, false,
     "slice index -1"},
    {"TitleOfFailedFile",
     [](PublicState& s, ExpectedVolume&) { s.title = "Nebulith - truncated"; }, false,
     "last file loaded was head"},
    {"OtherVolumeInMemory", [](PublicState& s, ExpectedVolume&) { s.dimZ = 8; }, false,
     "loaded was 40x36x20"},
    {"TrackbarRangeOfOldVolume",
     [](PublicState& s, ExpectedVolume&) { s.sliders[1].maximum = 17; }, false, "trackbar YZ"},
    {"TwoSliceRadios", [](PublicState& s, ExpectedVolume&) { s.buttons[1] = 1; }, false,
     "2 of the XY/YZ/XZ"},
    {"NoModeRadio", [](PublicState& s, ExpectedVolume&) { s.buttons[3] = 0; }, false,
     "0 of the compositing"},
    {"LightNotAsBox", [](PublicState& s, ExpectedVolume&) { s.light = false; }, false,
     "light differs"},
    {"HitValue4095", [](PublicState& s, ExpectedVolume&) { s.hitValue = 4095; }, false,
     "hit value 4095"},
    {"FilterNotAsBox", [](PublicState& s, ExpectedVolume&) { s.trilinear = true; }, false,
     "filter differs"},
    {"FilterBoxWithoutFilter",
     [](PublicState& s, ExpectedVolume&) { s.buttons[6] = 1; }, false, "filter differs"},
    {"LightBoxWithoutLight", [](PublicState& s, ExpectedVolume&) { s.buttons[7] = 0; }, false,
     "light differs"},
    {"HitTrackbarRangeShrunk",
     [](PublicState& s, ExpectedVolume&) { s.sliders[3].maximum = 255; }, false,
     "Hitvalue trackbar range"},
    {"HitTrackbarFromZero", [](PublicState& s, ExpectedVolume&) { s.sliders[3].minimum = 0; },
     false, "Hitvalue trackbar range"},
    {"ZoomLevelTen", [](PublicState& s, ExpectedVolume&) { s.zoomLevel = 10; }, false,
     "zoom level 10"},
    {"ZoomLevelNegative", [](PublicState& s, ExpectedVolume&) { s.zoomLevel = -1; }, false,
     "zoom level -1"},
    {"AlphaAboveOne",
     [](PublicState& s, ExpectedVolume&) {
         s.points[0].alpha = 1.5f;
         s.selectedSlot = -1;
         // Matches the cleared selection, so the label gives no second failure.
         s.infoLabel = "Density (0 - 4095)\nAlpha: \nDensity: ";
     },
     false, "has alpha"},
    {"AlphaNegative", [](PublicState& s, ExpectedVolume&) { s.points[0].alpha = -0.01f; }, false,
     "has alpha"},
    {"AlphaNotANumber",
     [](PublicState& s, ExpectedVolume&) { s.points[0].alpha = std::nanf(""); }, false,
     "has alpha"},
    {"StepSizeLostSelection", [](PublicState& s, ExpectedVolume&) { s.stepSizeIndex = -1; },
     false, "combo box lost its selection"},
    {"ImageSizeLostSelection", [](PublicState& s, ExpectedVolume&) { s.imageSizeIndex = -1; },
     false, "combo box lost its selection"},
    {"ViewLeftHidden", [](PublicState& s, ExpectedVolume&) { s.viewVisible = false; }, false,
     "left hidden"},
    {"GroupDisabledWithVolume",
     [](PublicState& s, ExpectedVolume&) { s.renderingEnabled = false; }, false,
     "group box is disabled"},
    {"PanelEnabledBeforeLoad",
     [](PublicState& s, ExpectedVolume& e) {
         // Default values mean that no load is expected, while the snapshot keeps its three
         // enabled flags.
         e = ExpectedVolume();
         // The title for the time before a load, so the enabled panel is what remains to be
         // reported.
         s.title = "Tessaron - Nebulith";
     },
     false, "panel enabled before any load"},
    {"TitleChangedBeforeLoad",
     [](PublicState& s, ExpectedVolume& e) {
         e = ExpectedVolume();
         // The counterpart of the row above: the panel is as it should be, and the title still
         // names a volume. Left enabled, the panel would produce a message that also contains the
         // searched phrase, and the row could pass without the title being noticed.
         s.slicesEnabled = s.renderingEnabled = s.transferEnabled = false;
     },
     false, "before any load"},
};

// GoogleTest builds the test names from this, so the names in the table must be unique and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(States, InvariantCheckerBroken, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<Broken>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// The "nothing changed" comparison that a failed open, a cancelled dialog and an exit answered
// No are held to: every part of the editor and of the transfer table it builds counts.
struct Change {
    const char* name;
    std::function<void(PublicState&)> change;
    // The word under which differences must report the edit.
    const char* field;
};

class PublicStateDifferences : public testing::TestWithParam<Change> {};

// Comparing a state with itself comes first: a comparison that reported everything would otherwise
// satisfy each row. The hash is tested apart, since a field could be compared and yet be left out
// of it.
TEST_P(PublicStateDifferences, AreReported) {
    const PublicState before = soundState();
    EXPECT_TRUE(PublicState::differences(before, before).empty());
    PublicState after = before;
    GetParam().change(after);
    const std::string report = joined(PublicState::differences(before, after));
    EXPECT_NE(report.find(GetParam().field), std::string::npos) << report;
    EXPECT_NE(before.hash(), after.hash());
}

// The edits are small on purpose, such as density 800 to 801 or the last bit of a colour, so that
// a coarse comparison would miss them. The exclusive or with 1 flips one bit and so changes the
// table value whatever it was.
const Change kChanges[] = {
    {"PointAdded", [](PublicState& s) { s.points.push_back({3000, 0x0000ff, 0.5f}); }, "points"},
    {"PointRemoved", [](PublicState& s) { s.points.pop_back(); }, "points"},
    {"PointMoved", [](PublicState& s) { s.points[0].density = 801; }, "points"},
    {"PointAlpha", [](PublicState& s) { s.points[1].alpha = 0.36f; }, "points"},
    {"PointColour", [](PublicState& s) { s.points[0].colour = 0xff0001; }, "points"},
    {"RangeStart", [](PublicState& s) { s.rangeStart = 1; }, "range start"},
    {"RangeEnd", [](PublicState& s) { s.rangeEnd = 4000; }, "range end"},
    {"ZoomLevel", [](PublicState& s) { s.zoomLevel = 1; }, "zoom level"},
    {"Selection", [](PublicState& s) { s.selectedSlot = 0; }, "selected slot"},
    {"TransferTable", [](PublicState& s) { s.transferTable ^= 1; }, "transfer table"},
};

INSTANTIATE_TEST_SUITE_P(Editor, PublicStateDifferences, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<Change>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
