// The crop box's rectangle and the clipping plane's line on a slice. The slice projection maps
// slice voxel (u, v) onto the square [u, u + 1] x [h - v - 1, h - v] (row 0 along the lower
// edge of the slice); each mark is drawn half a window pixel inside the voxels it bounds, so
// that its pixels lie inside the box however the window scales the slice.
#include "CropOutline.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The slice's two in-plane axes and its fixed axis (0 x, 1 y, 2 z).
struct SliceAxes {
    int u, v, fixed;
};

bool sliceAxes(int axis, SliceAxes& axes) {
    switch (axis) {
        case 1:
            axes = {0, 1, 2};
            return true;
        case 2:
            axes = {1, 2, 0};
            return true;
        case 3:
            axes = {0, 2, 1};
            return true;
        default:
            return false;
    }
}

}  // namespace

CropBox clampCropBox(const CropBox& box, int dimX, int dimY, int dimZ) {
    CropBox c = box;
    c.x0 = std::max(c.x0, 0);
    c.y0 = std::max(c.y0, 0);
    c.z0 = std::max(c.z0, 0);
    c.x1 = std::min(c.x1, dimX - 1);
    c.y1 = std::min(c.y1, dimY - 1);
    c.z1 = std::min(c.z1, dimZ - 1);
    return c;
}

bool isFullCropBox(const CropBox& box, int dimX, int dimY, int dimZ) {
    const CropBox c = clampCropBox(box, dimX, dimY, dimZ);
    return c.x0 == 0 && c.y0 == 0 && c.z0 == 0 && c.x1 == dimX - 1 && c.y1 == dimY - 1 &&
           c.z1 == dimZ - 1;
}

bool cropRectOnSlice(const CropBox& box, int dimX, int dimY, int dimZ, int axis, int index,
                     SliceRect& rect) {
    SliceAxes axes{};
    if (!sliceAxes(axis, axes)) return false;
    const CropBox c = clampCropBox(box, dimX, dimY, dimZ);
    const int lower[3] = {c.x0, c.y0, c.z0};
    const int upper[3] = {c.x1, c.y1, c.z1};
    for (int a = 0; a < 3; ++a) {
        if (lower[a] > upper[a]) return false;
    }
    if (index < lower[axes.fixed] || index > upper[axes.fixed]) return false;
    rect = {lower[axes.u], upper[axes.u], lower[axes.v], upper[axes.v]};
    return true;
}

bool planeLineOnSlice(const ClipPlane& plane, int dimX, int dimY, int dimZ, int axis, int index,
                      SliceLine& line) {
    SliceAxes axes{};
    if (!plane.enabled || !sliceAxes(axis, axes)) return false;
    const double n[3] = {plane.nx, plane.ny, plane.nz};
    const int dims[3] = {dimX, dimY, dimZ};
    // a u + b v = e on the slice.
    const double a = n[axes.u], b = n[axes.v];
    const double e = double(plane.d) - n[axes.fixed] * index;
    const double lengthSquared = a * a + b * b;
    if (!(lengthSquared > 1e-12) || !std::isfinite(e)) return false;
    // The line through the point nearest the origin, along (-b, a), clipped to the slice's
    // voxels [-0.5, w - 0.5] x [-0.5, h - 0.5] (Liang-Barsky).
    const double pu = a * e / lengthSquared, pv = b * e / lengthSquared;
    const double du = -b, dv = a;
    double t0 = -1e300, t1 = 1e300;
    auto clip = [&](double p, double d, double low, double high) {
        if (std::abs(d) < 1e-12) return p >= low && p <= high;
        double ta = (low - p) / d, tb = (high - p) / d;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        return t0 <= t1;
    };
    if (!clip(pu, du, -0.5, dims[axes.u] - 0.5) || !clip(pv, dv, -0.5, dims[axes.v] - 0.5)) {
        return false;
    }
    line = {pu + t0 * du, pv + t0 * dv, pu + t1 * du, pv + t1 * dv};
    return true;
}

void drawCropOutline(const CropBox& box, const ClipPlane& plane, int dimX, int dimY, int dimZ,
                     int axis, int index, int sliceWidth, int sliceHeight) {
    SliceRect rect;
    const bool showBox = !isFullCropBox(box, dimX, dimY, dimZ) &&
                         cropRectOnSlice(box, dimX, dimY, dimZ, axis, index, rect);
    SliceLine line;
    const bool showLine = planeLineOnSlice(plane, dimX, dimY, dimZ, axis, index, line);
    if (!showBox && !showLine) return;

    // Half a window pixel in the projection's units, across and down.
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double m = std::max(sliceWidth, sliceHeight);
    const double halfU = 0.5 * m / std::max(viewport[2], 1);
    const double halfV = 0.5 * m / std::max(viewport[3], 1);
    const double h = sliceHeight;

    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
    if (showBox) {
        const double left = rect.u0 + halfU, right = rect.u1 + 1 - halfU;
        const double top = h - (rect.v1 + 1) + halfV, bottom = h - rect.v0 - halfV;
        glColor3ubv(kCropOutlineColour);
        glBegin(GL_LINE_LOOP);
        glVertex2d(left, bottom);
        glVertex2d(right, bottom);
        glVertex2d(right, top);
        glVertex2d(left, top);
        glEnd();
    }
    if (showLine) {
        glColor3ubv(kClipLineColour);
        glBegin(GL_LINES);
        glVertex2d(line.ua + 0.5, h - (line.va + 0.5));
        glVertex2d(line.ub + 0.5, h - (line.vb + 0.5));
        glEnd();
    }
    glPopAttrib();
}
