// The invariants of the main dialog after each input.
#include "InvariantChecker.h"

#include <cstdio>

namespace {

// Turns a snapshot of the dialog into a list of failure messages; an empty list means that the
// snapshot holds. The rules that need no volume come first, and the comparisons with the last
// loaded file are reached only when a load is expected. A failed rule does not stop the ones after
// it, so later steps cannot rely on earlier ones and guard their own indexing. labelText supplies
// the reference text against which the info label is compared as a string. Nothing is kept between
// calls.
constexpr int kMaxPoints = 30;

}  // namespace

// A null point gives the form with empty values. Alpha is rounded to two decimals, so points with
// the same density and alphas 0.351 and 0.352 yield the same text, and a label cannot tell them
// apart. snprintf cuts the text to fit the buffer and always terminates it.
std::string InvariantChecker::labelText(int start, int end, const PointState* point) {
    char text[100];
    if (point != nullptr) {
        std::snprintf(text, sizeof text, "Density (%d - %d)\nAlpha: %.02f\nDensity: %d", start, end,
                      static_cast<double>(point->alpha), point->density);
    } else {
        std::snprintf(text, sizeof text, "Density (%d - %d)\nAlpha: \nDensity: ", start, end);
    }
    return text;
}

std::vector<std::string> InvariantChecker::check(const PublicState& s,
                                                 const ExpectedVolume& expected,
                                                 bool strictLabel) {
    std::vector<std::string> failures;
    auto fail = [&failures](const std::string& what) { failures.push_back(what); };

    // Editor: points, order, range.
    const int count = static_cast<int>(s.points.size());
    if (count > kMaxPoints) fail("editor holds " + std::to_string(count) + " points");
    // An empty editor skips the loop and passes. The index is needed for the messages and for the
    // look back at the previous point.
    for (int i = 0; i < count; ++i) {
        const PointState& p = s.points[size_t(i)];
        if (p.density < 0 || p.density > 4095) {
            fail("point " + std::to_string(i) + " has density " + std::to_string(p.density));
        }
        // Written as a negated range test because a NaN fails both comparisons; the form alpha < 0
        // || alpha > 1 would let it pass.
        if (!(p.alpha >= 0.0f && p.alpha <= 1.0f)) {
            fail("point " + std::to_string(i) + " has alpha " + std::to_string(p.alpha));
        }
        // Equal densities are allowed, only a drop is reported: 800, 800, 1200 passes and 1300,
        // 1200 fails at index 1. The i > 0 test must come first, as it protects the access to i -
        // 1.
        if (i > 0 && s.points[size_t(i - 1)].density > p.density) {
            fail("points not sorted by density at " + std::to_string(i));
        }
    }
    // The start must be strictly below the end, so an empty range such as 2000 - 2000 fails
    // although both values are in bounds.
    if (!(0 <= s.rangeStart && s.rangeStart < s.rangeEnd && s.rangeEnd <= 4095)) {
        fail("editor range " + std::to_string(s.rangeStart) + " - " + std::to_string(s.rangeEnd));
    }
    if (s.zoomLevel < 0 || s.zoomLevel >= 10) fail("zoom level " + std::to_string(s.zoomLevel));

    // The selected point is a used slot or none.
    if (s.selectedSlot == -2) fail("selected point lies outside the point array");
    // Slots count from 0, so with 2 points slot 2 is already out. A slot of -1 means no selection
    // and passes.
    if (s.selectedSlot >= count) {
        fail("selected point is slot " + std::to_string(s.selectedSlot) + " of " +
             std::to_string(count) + " points");
    }

    // Info label: the range, then a point that exists (or none).
    const std::string noPoint = labelText(s.rangeStart, s.rangeEnd, nullptr);
    // The first line is the same with or without a point, so the text for no point can serve for
    // the range comparison. The format always holds a line break, so find succeeds here.
    const std::string rangeLine = noPoint.substr(0, noPoint.find('\n'));
    if (!expected.loaded && s.infoLabel.empty()) {
        // The template's empty label until the first open or editor command writes it.
    } else if (s.infoLabel.substr(0, s.infoLabel.find('\n')) != rangeLine) {
        fail("info label \"" + s.infoLabel + "\" does not show the range " + rangeLine);
    } else if (s.infoLabel != noPoint) {
        // The label carries no slot number, so the text of each point is built and compared. Any
        // match is enough, which admits the label of a point that is no longer selected.
        bool matches = false;
        for (const PointState& p : s.points) {
            if (labelText(s.rangeStart, s.rangeEnd, &p) == s.infoLabel) matches = true;
        }
        if (!matches) fail("info label \"" + s.infoLabel + "\" shows no existing point");
    }
    // Runs in addition to the looser test above. The wanted text is never empty, so an empty label
    // fails here even before the first load.
    if (strictLabel) {
        // The bounds are tested again because a bad slot reported above does not end the function;
        // without this the index could run past the vector.
        const PointState* selected =
            s.selectedSlot >= 0 && s.selectedSlot < count ? &s.points[size_t(s.selectedSlot)]
                                                          : nullptr;
        const std::string want = labelText(s.rangeStart, s.rangeEnd, selected);
        if (s.infoLabel != want) {
            fail("info label \"" + s.infoLabel + "\" is not the selected point's \"" + want + "\"");
        }
    }

    // One radio button of each group.
    if (s.buttons.size() == 8) {
        // Each comparison adds 0 or 1, so any state other than 1 counts as not checked. Entries 0
        // to 2 are the slice planes, 3 to 5 the compositing modes, 6 the filter box and 7 the
        // light box.
        const int slices = (s.buttons[0] == 1) + (s.buttons[1] == 1) + (s.buttons[2] == 1);
        const int modes = (s.buttons[3] == 1) + (s.buttons[4] == 1) + (s.buttons[5] == 1);
        if (expected.loaded && slices != 1) {
            fail(std::to_string(slices) + " of the XY/YZ/XZ radio buttons checked");
        }
        if (modes != 1) fail(std::to_string(modes) + " of the compositing radio buttons checked");
        if (s.trilinear != (s.buttons[6] == 1)) fail("ray caster's filter differs from its box");
        if (s.light != (s.buttons[7] == 1)) fail("ray caster's light differs from its box");
    }
    // The limits are those of the hit value trackbar, 1 to 4095, shifted down by one.
    if (s.hitValue < 0 || s.hitValue > 4094) fail("hit value " + std::to_string(s.hitValue));
    if (s.stepSizeIndex < 0 || s.imageSizeIndex < 0) fail("a combo box lost its selection");
    if (!s.viewVisible) fail("the view window is left hidden");

    if (!expected.loaded) {
        if (s.title != "Tessaron - Nebulith") fail("title \"" + s.title + "\" before any load");
        if (s.slicesEnabled || s.renderingEnabled || s.transferEnabled) {
            fail("panel enabled before any load");
        }
        // Everything below compares with a loaded file, and without one there are no dimensions to
        // compare.
        return failures;
    }

    // With a volume.
    if (s.title != "Nebulith - " + expected.title) {
        fail("title \"" + s.title + "\" but the last file loaded was " + expected.title);
    }
    if (s.dimX != expected.dimX || s.dimY != expected.dimY || s.dimZ != expected.dimZ) {
        fail("volume is " + std::to_string(s.dimX) + "x" + std::to_string(s.dimY) + "x" +
             std::to_string(s.dimZ) + ", loaded was " + std::to_string(expected.dimX) + "x" +
             std::to_string(expected.dimY) + "x" + std::to_string(expected.dimZ));
    }
    if (!s.volumeLoaded) fail("volume not loaded");
    const bool slicesOn = s.slicesTitle == 1;
    const bool renderingOn = s.renderingTitle == 1;
    // Equality catches both faults at once: two titles checked and none checked.
    if (slicesOn == renderingOn) {
        fail("display titles: Slices " + std::to_string(s.slicesTitle) + ", Rendering " +
             std::to_string(s.renderingTitle));
    }
    if (s.showSlices != slicesOn || s.rayCastEnabled != renderingOn) {
        fail(std::string("view renderer in ") + (s.showSlices ? "slice" : "no slice") + "/" +
             (s.rayCastEnabled ? "ray-cast" : "no ray-cast") + " display, title " +
             (slicesOn ? "Slices" : "Rendering") + " checked");
    }
    if (!s.slicesEnabled || !s.renderingEnabled || !s.transferEnabled) {
        fail("a group box is disabled with a volume loaded");
    }
    // Indexed by sliceAxis, which starts at 1; entry 0 only fills the gap. Axis 3 reads dimY, so
    // with 36 rows the valid indices are 0 to 35. The axis is tested before the array is read.
    const int dims[4] = {0, s.dimZ, s.dimX, s.dimY};
    if (s.sliceAxis < 1 || s.sliceAxis > 3) {
        fail("slice axis " + std::to_string(s.sliceAxis));
    } else if (s.sliceIndex < 0 || s.sliceIndex >= dims[s.sliceAxis]) {
        fail("slice index " + std::to_string(s.sliceIndex) + " outside axis " +
             std::to_string(s.sliceAxis) + " of " + std::to_string(dims[s.sliceAxis]) + " slices");
    }
    if (s.sliders.size() == 4) {
        // The same order as the first three sliders. The limits come from the dialog's own
        // dimensions, not the expected ones, so a wrong volume is reported above and the trackbars
        // are still judged against what is in memory.
        const int maxima[3] = {s.dimZ, s.dimX, s.dimY};
        const char* names[3] = {"XY", "YZ", "XZ"};
        for (int i = 0; i < 3; ++i) {
            const SliderState& t = s.sliders[size_t(i)];
            if (t.minimum != 1 || t.maximum != maxima[i] || t.position < 1 ||
                t.position > maxima[i]) {
                fail(std::string("trackbar ") + names[i] + " " + std::to_string(t.minimum) + ".." +
                     std::to_string(t.maximum) + " at " + std::to_string(t.position) +
                     ", axis has " + std::to_string(maxima[i]));
            }
        }
        const SliderState& hit = s.sliders[3];
        if (hit.minimum != 1 || hit.maximum != 4095) fail("Hitvalue trackbar range changed");
    }
    return failures;
}
