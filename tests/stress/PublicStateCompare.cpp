// Comparing two snapshots of the dialog's public state, and their fingerprint; kept apart from
// the capture so that the checker's own tests build without the program.
#include <cstdio>
#include <sstream>

#include "PublicState.h"

namespace {

// Turns two snapshots into readable lines, one for a field that differs, and folds one snapshot
// into a single number. The str overloads give the text for the kinds of field a snapshot holds:
// this template covers numbers and bools, which stream as 1 or 0, and the overloads below take
// over for strings, sliders and vectors. A new field of PublicState has to be added by hand to
// both differences and hash, while the defaulted operator== picks it up by itself.
template <class T>
std::string str(const T& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string str(const std::string& v) {
    std::string quoted = "\"";
    // A line break becomes a backslash and an n, so a label of several lines still makes one line
    // of the report.
    for (char c : v) quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
    return quoted + "\"";
}

std::string str(const SliderState& s) {
    return str(s.minimum) + ".." + str(s.maximum) + " @" + str(s.position) +
           (s.enabled ? " on" : " off");
}

std::string str(const std::vector<PointState>& points) {
    std::string out = str(points.size()) + " [";
    for (const PointState& p : points) {
        char buffer[64];
        // Density 100, alpha 0.5 and colour 0xff give " 100/0.500/0000ff". snprintf cuts off what
        // would not fit in the buffer.
        std::snprintf(buffer, sizeof buffer, " %d/%.3f/%06x", p.density, double(p.alpha),
                      unsigned(p.colour));
        out += buffer;
    }
    return out + " ]";
}

std::string str(const std::vector<int>& values) {
    std::string out;
    for (int v : values) out += str(v) + " ";
    return out;
}

}  // namespace

std::vector<std::string> PublicState::differences(const PublicState& a, const PublicState& b) {
    std::vector<std::string> out;
    // Values are compared with their type's own operator==, so the points count as one field: a
    // single moved point prints both full lists.
    auto field = [&out](const char* name, const auto& x, const auto& y) {
        if (!(x == y)) out.push_back(std::string(name) + ": " + str(x) + " -> " + str(y));
    };
    field("title", a.title, b.title);
    field("Slices title", a.slicesTitle, b.slicesTitle);
    field("Rendering title", a.renderingTitle, b.renderingTitle);
    field("Slices enabled", a.slicesEnabled, b.slicesEnabled);
    field("Rendering enabled", a.renderingEnabled, b.renderingEnabled);
    field("Transfereinstellungen enabled", a.transferEnabled, b.transferEnabled);
    field("buttons XY YZ XZ FH MI CO TF UL", a.buttons, b.buttons);
    const char* sliderNames[] = {"slider XY", "slider YZ", "slider XZ", "slider Hitvalue"};
    for (size_t i = 0; i < a.sliders.size() && i < b.sliders.size(); ++i) {
        field(sliderNames[i], a.sliders[i], b.sliders[i]);
    }
    field("Step Size item", a.stepSizeIndex, b.stepSizeIndex);
    field("Img Size item", a.imageSizeIndex, b.imageSizeIndex);
    field("points", a.points, b.points);
    field("range start", a.rangeStart, b.rangeStart);
    field("range end", a.rangeEnd, b.rangeEnd);
    field("zoom level", a.zoomLevel, b.zoomLevel);
    field("transfer table", a.transferTable, b.transferTable);
    field("selected slot", a.selectedSlot, b.selectedSlot);
    field("info label", a.infoLabel, b.infoLabel);
    field("showSlices", a.showSlices, b.showSlices);
    field("rayCastEnabled", a.rayCastEnabled, b.rayCastEnabled);
    field("slice index", a.sliceIndex, b.sliceIndex);
    field("slice axis", a.sliceAxis, b.sliceAxis);
    field("volume loaded", a.volumeLoaded, b.volumeLoaded);
    field("dimX", a.dimX, b.dimX);
    field("dimY", a.dimY, b.dimY);
    field("dimZ", a.dimZ, b.dimZ);
    field("hit value", a.hitValue, b.hitValue);
    field("trilinear", a.trilinear, b.trilinear);
    field("light", a.light, b.light);
    field("view visible", a.viewVisible, b.viewVisible);
    return out;
}

// A value is xored in before the multiplication, so order counts, and moving a line here changes
// the printed number for an unchanged state. Negative ints are sign-extended: a combo index of -1
// enters as 64 one-bits.
uint64_t PublicState::hash() const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (char c : title + infoLabel) mix(uint8_t(c));
    for (int v : buttons) mix(uint64_t(v));
    for (const SliderState& s : sliders) {
        mix(uint64_t(s.minimum));
        mix(uint64_t(s.maximum));
        mix(uint64_t(s.position));
        mix(s.enabled);
    }
    for (const PointState& p : points) {
        mix(uint64_t(p.density));
        mix(p.colour);
        mix(uint64_t(p.alpha * 1e6f));
    }
    for (int v : {slicesTitle, renderingTitle, stepSizeIndex, imageSizeIndex, rangeStart, rangeEnd,
                  zoomLevel, selectedSlot, sliceIndex, sliceAxis, dimX, dimY, dimZ, hitValue}) {
        mix(uint64_t(v));
    }
    mix(transferTable);
    for (bool v : {slicesEnabled, renderingEnabled, transferEnabled, showSlices, rayCastEnabled,
                   volumeLoaded, trilinear, light, viewVisible}) {
        mix(v);
    }
    return h;
}
