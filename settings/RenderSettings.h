// What a settings file holds: the transfer function as the editor keeps it, the ray-casting
// settings of the "Rendering" panel and the view rotation, as plain values.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ControlPoint.h"
#include "CropRegion.h"
#include "Matrix3.h"
#include "Matrix4.h"

// One density range of the editor: its visible range or a range saved on its zoom stack.
struct DensityRange {
    int start = 0;
    int end = 4095;
    bool operator==(const DensityRange&) const = default;
};

struct RenderSettings {
    // Shown in the presets menu; may be empty.
    std::string name;

    // The transfer function: the editor's visible range, the ranges saved by its zoom steps
    // (level 0 first; their number is the zoom level) and its control points (density, colour,
    // alpha; the marker rectangle is the editor's own and not kept).
    DensityRange range;
    std::vector<DensityRange> zoomStack;
    std::vector<ControlPoint> points;

    int mode = 1;  // 1 first hit, 2 maximum intensity, 3 composite
    bool trilinear = false;
    bool light = false;
    int hitValue = 2047;
    float stepSize = 1.0f;
    int imageSize = 256;  // the full-quality frame is imageSize x imageSize

    // The part of the volume the rays see: by default the whole volume, no plane.
    CropBox crop;
    ClipPlane clip;

    // The upper-left block of the ray caster's view matrix, the exact floats: the view rotation
    // is the product of every drag step, which no list of angles reproduces bit for bit.
    // Presets carry no view (hasView false): applying one keeps the view the user has.
    bool hasView = true;
    Matrix3 view;

    // The ray caster's view matrix with this rotation block.
    Matrix4 viewMatrix() const;
    // The rotation block of a view matrix.
    static Matrix3 viewBlock(const Matrix4& matrix);
};

// The values the viewer's controls offer; a settings file holds one of each list.
namespace settings_lists {
// The "Step Size" items as the viewer reads them (atof, narrowed to float).
extern const std::array<const char*, 6> kStepSizeTexts;
// The "Img Size" items.
extern const std::array<int, 6> kImageSizes;
// The value of item index of kStepSizeTexts, as the viewer reads it.
float stepSizeValue(size_t index);
// Index of the item equal to the value, or -1.
int stepSizeIndex(float step);
int imageSizeIndex(int size);
}  // namespace settings_lists
