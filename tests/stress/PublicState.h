// Everything a user or a test can read of the main dialog without looking inside: the title,
// the panel's controls, the editor's points and range, the selected point, the info label, the
// view renderer's display and slice, the volume's dimensions and the ray caster's settings. (The
// volume's stored path is left out: a failed load keeps the path it was asked for.)
// Two snapshots are compared to prove that an action changed nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMainDlg;
class ViewRenderer;

struct SliderState {
    int minimum = 0;
    int maximum = 0;
    int position = 0;
    bool enabled = false;
    bool operator==(const SliderState&) const = default;
};

struct PointState {
    int density = 0;
    uint32_t colour = 0;
    float alpha = 0.0f;
    bool operator==(const PointState&) const = default;
};

struct PublicState {
    std::string title;
    int slicesTitle = 0;
    int renderingTitle = 0;
    bool slicesEnabled = false;
    bool renderingEnabled = false;
    bool transferEnabled = false;
    // XY, YZ, XZ, First Hit, Max Intensity, Composite, Trilinear Filter, Use Light.
    std::vector<int> buttons;
    // XY, YZ, XZ, Hitvalue.
    std::vector<SliderState> sliders;
    int stepSizeIndex = -1;
    int imageSizeIndex = -1;
    std::vector<PointState> points;
    int rangeStart = 0;
    int rangeEnd = 0;
    int zoomLevel = 0;
    // Fingerprint of the volume's transfer table, which the editor's points build.
    uint64_t transferTable = 0;
    // Slot of the selected point; -1 none, -2 not a slot of the point array.
    int selectedSlot = -1;
    std::string infoLabel;
    bool showSlices = false;
    bool rayCastEnabled = false;
    int sliceIndex = 0;
    int sliceAxis = 0;
    bool volumeLoaded = false;
    int dimX = 0;
    int dimY = 0;
    int dimZ = 0;
    int hitValue = 0;
    bool trilinear = false;
    bool light = false;
    bool viewVisible = false;

    bool operator==(const PublicState&) const = default;

    static PublicState capture(CMainDlg& dialog, const ViewRenderer& renderer);
    // One line per field that differs, "field: before -> after".
    static std::vector<std::string> differences(const PublicState& before,
                                                const PublicState& after);
    // A short fingerprint of the whole state, printed at the end of a run: the same seed and
    // event count must give the same value.
    uint64_t hash() const;
};
