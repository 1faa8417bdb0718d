// Where the crop box and the clipping plane meet a slice, in the slice's own voxel coordinates
// (u across, v along its rows: x and y for XY, y and z for YZ, x and z for XZ), and their
// drawing over the slice display: the box's rectangle and the plane's line, one pixel wide.
#pragma once

#include "CropRegion.h"

// The box with its bounds clamped to a volume of these sides (lower bounds not below 0, upper
// bounds not above side - 1); a box that holds no voxel keeps a lower bound above its upper one.
CropBox clampCropBox(const CropBox& box, int dimX, int dimY, int dimZ);
// Whether the box, clamped, holds every voxel of a volume of these sides.
bool isFullCropBox(const CropBox& box, int dimX, int dimY, int dimZ);

// The inclusive voxel rectangle [u0, u1] x [v0, v1] that the box cuts from slice index of axis
// (1 XY, 2 YZ, 3 XZ); false when the box misses that slice or holds no voxel.
struct SliceRect {
    int u0 = 0, u1 = 0, v0 = 0, v1 = 0;
};
bool cropRectOnSlice(const CropBox& box, int dimX, int dimY, int dimZ, int axis, int index,
                     SliceRect& rect);

// The piece of the plane's trace on the slice inside the slice's voxels, from (ua, va) to
// (ub, vb), in voxel-centre coordinates (voxel u lies from u - 0.5 to u + 0.5); false for a
// plane that is off, parallel to the slice or misses it.
struct SliceLine {
    double ua = 0, va = 0, ub = 0, vb = 0;
};
bool planeLineOnSlice(const ClipPlane& plane, int dimX, int dimY, int dimZ, int axis, int index,
                      SliceLine& line);

// The colours of the two marks.
constexpr unsigned char kCropOutlineColour[3] = {255, 255, 0};
constexpr unsigned char kClipLineColour[3] = {0, 255, 255};

// Draws the box's rectangle (only when the box is not the whole volume) and the plane's line
// over a slice of sliceWidth x sliceHeight voxels drawn under the slice projection; the slice's
// pixels outside the two marks stay as they are, and so does the OpenGL state.
void drawCropOutline(const CropBox& box, const ClipPlane& plane, int dimX, int dimY, int dimZ,
                     int axis, int index, int sliceWidth, int sliceHeight);
