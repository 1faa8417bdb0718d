// The part of the volume that rays see: a box of voxels and, optionally, a plane that cuts away
// everything on one side of it. Sample positions outside do not exist for a ray.
#pragma once

#include <climits>

// Inclusive voxel bounds on each axis. The default box holds every voxel of any volume; the
// ray caster clamps the bounds to the loaded volume's sides when it casts.
struct CropBox {
    int x0 = 0, x1 = INT_MAX;
    int y0 = 0, y1 = INT_MAX;
    int z0 = 0, z1 = INT_MAX;
    bool operator==(const CropBox&) const = default;
};

// A plane in voxel coordinates, fixed to the volume (it turns with it): the points p with
// nx * p.x + ny * p.y + nz * p.z > d lie on its far side and are cut away. Off by default.
struct ClipPlane {
    bool enabled = false;
    float nx = 0.0f, ny = 0.0f, nz = 1.0f;
    float d = 0.0f;
    bool operator==(const ClipPlane&) const = default;
};
