// The crop box and the clipping plane as a frame applies them to one grid: the box cut to the
// grid's voxels, the plane's normal scaled to length 1, and the clipping of a ray's line to both.
#pragma once

#include <cmath>

#include "CropRegion.h"
#include "Vector3.h"

class CropClip {
public:
    // The region of box and plane in a grid of dimX x dimY x dimZ voxels (each side at least 1).
    // A plane whose normal is zero or not finite cuts nothing.
    CropClip(const CropBox& box, const ClipPlane& plane, int dimX, int dimY, int dimZ);

    // Whether anything of the grid is cut away. When not, rays are clipped to the grid alone
    // (grid::clipRay), exactly as without a crop.
    bool cuts() const { return cutting; }

    // Clips the line o + t d as grid::clipRay clips it to the grid, operation for operation, but
    // against the box of the voxel centres of the crop box, [lo, hi] on each axis: the slab
    // method, entry and exit shifted by half a voxel, both tested against [lo, hi + 1). Then the
    // part of the line on the plane's far side is taken off the interval [tnear, tfar]; a plane
    // that leaves nothing of it makes a miss. Entry and exit are always written. False for a miss,
    // and always for a box that holds no voxel of the grid.
    bool clipRay(float ox, float oy, float oz, float dx, float dy, float dz, Vector3& entry,
                 Vector3& exit) const;

    // The direction the rays of a frame share: clipRay then takes the reciprocals of its
    // components and its product with the plane's normal from here instead of forming them
    // again (the same floats either way), and missesFar knows the direction from here.
    void setDirection(float dx, float dy, float dz);

    // Whether the line o + t d passes so far from the box that clipRay would report a miss: its
    // distance from the box's centre exceeds the box's half diagonal by two voxels, more than
    // twice what a hit allows (clipRay's entry and exit lie within half a voxel of the box on
    // each axis, and their rounding is far below a voxel). Most rays of a small box miss it; this
    // spares them the clipping. False whenever unsure: d not bit for bit the direction of
    // setDirection, or an origin not finite.
    bool missesFar(float ox, float oy, float oz, float dx, float dy, float dz) const {
        if (!(dx == shared[0] && dy == shared[1] && dz == shared[2])) return false;
        const double vx = centre[0] - ox, vy = centre[1] - oy, vz = centre[2] - oz;
        const double along = vx * unit[0] + vy * unit[1] + vz * unit[2];
        return vx * vx + vy * vy + vz * vz - along * along > farSquared;
    }

    // The box in voxels, cut to the grid (lo > hi on some axis: empty).
    const int* low() const { return lo; }
    const int* high() const { return hi; }

private:
    bool cutting = false;
    bool empty = false;
    int lo[3] = {0, 0, 0};
    int hi[3] = {0, 0, 0};
    bool usePlane = false;
    float nx = 0.0f, ny = 0.0f, nz = 1.0f, d = 0.0f;
    bool hasDirection = false;
    float shared[3] = {0.0f, 0.0f, 0.0f};
    float sharedInverse[3] = {0.0f, 0.0f, 0.0f};
    float sharedFacing = 0.0f;
    // For missesFar: the box's centre, the frame direction with length 1 and the squared
    // distance from the centre beyond which a line misses (infinite: never sure).
    double centre[3] = {0.0, 0.0, 0.0};
    double unit[3] = {0.0, 0.0, 0.0};
    double farSquared = HUGE_VAL;
};
