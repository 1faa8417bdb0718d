// One control point of the transfer-function editor.
#pragma once

#include <cstdint>

// A rectangle in client pixels; right and bottom are exclusive.
struct MarkerRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct ControlPoint {
    int32_t density = 0;    // 0..4095, the sort key
    MarkerRect markerRect;  // 10 x 10 marker centred on the point, kept by the editor
    uint32_t colour = 0;    // COLORREF layout: red in the lowest byte, then green, then blue
    float alpha = 0.0f;     // opacity 0..1
};

// The sort's comparison: the first point's density minus the second's (qsort convention).
int compareControlPoints(const void* a, const void* b);
