// Clipping a ray's line to the crop box and the near side of the clipping plane.
#include "CropClip.h"

#include <algorithm>
#include <cmath>

CropClip::CropClip(const CropBox& box, const ClipPlane& plane, int dimX, int dimY, int dimZ) {
    const int first[3] = {box.x0, box.y0, box.z0};
    const int last[3] = {box.x1, box.y1, box.z1};
    const int size[3] = {dimX, dimY, dimZ};
    bool whole = true;
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(first[a], 0);
        hi[a] = std::min(last[a], size[a] - 1);
        if (lo[a] > hi[a]) empty = true;
        if (lo[a] != 0 || hi[a] != size[a] - 1) whole = false;
    }
    // The plane with a unit normal, so that the products with a ray's origin and direction
    // stay far from overflow whatever scale the normal was given in.
    if (plane.enabled) {
        const double length = std::sqrt(double(plane.nx) * plane.nx + double(plane.ny) * plane.ny +
                                        double(plane.nz) * plane.nz);
        if (length > 0.0 && std::isfinite(length) && std::isfinite(plane.d)) {
            usePlane = true;
            nx = float(plane.nx / length);
            ny = float(plane.ny / length);
            nz = float(plane.nz / length);
            d = float(plane.d / length);
        }
    }
    cutting = !whole || empty || usePlane;
}

void CropClip::setDirection(float dx, float dy, float dz) {
    hasDirection = true;
    shared[0] = dx;
    shared[1] = dy;
    shared[2] = dz;
    for (int a = 0; a < 3; ++a) sharedInverse[a] = shared[a] == 0.0f ? 0.0f : 1.0f / shared[a];
    sharedFacing = nx * dx + ny * dy + nz * dz;
    farSquared = HUGE_VAL;
    const double length =
        std::sqrt(double(dx) * double(dx) + double(dy) * double(dy) + double(dz) * double(dz));
    if (empty || !(length > 0.0) || !std::isfinite(length)) return;
    double halfDiagonalSquared = 0.0;
    for (int a = 0; a < 3; ++a) {
        centre[a] = 0.5 * (double(lo[a]) + double(hi[a]));
        unit[a] = double(shared[a]) / length;
        const double half = 0.5 * (double(hi[a]) - double(lo[a]));
        halfDiagonalSquared += half * half;
    }
    const double farDistance = std::sqrt(halfDiagonalSquared) + 2.0;
    farSquared = farDistance * farDistance;
}

bool CropClip::clipRay(float ox, float oy, float oz, float dx, float dy, float dz, Vector3& entry,
                       Vector3& exit) const {
    float tnear = -1000000.0f;
    float tfar = 1000000.0f;
    const float origin[3] = {ox, oy, oz};
    const float direction[3] = {dx, dy, dz};
    // Bit for bit the frame's direction (a zero component is skipped, whatever its sign).
    const bool known = hasDirection && dx == shared[0] && dy == shared[1] && dz == shared[2];
    for (int a = 0; a < 3; ++a) {
        if (direction[a] == 0.0f) continue;
        const float inv = known ? sharedInverse[a] : 1.0f / direction[a];
        const float t1 = (float(lo[a]) - origin[a]) * inv;
        const float t2 = (float(hi[a]) - origin[a]) * inv;
        if (t1 < t2) {
            if (t1 > tnear) tnear = t1;
            if (t2 < tfar) tfar = t2;
        } else {
            if (t2 > tnear) tnear = t2;
            if (t1 < tfar) tfar = t1;
        }
    }
    bool kept = !empty;
    if (usePlane) {
        // n . (o + t d) > d on the far side: the line crosses the plane at t = (d - n . o) / n . d
        // and leaves the near side there (n . d > 0) or enters it (n . d < 0); parallel to the
        // plane it lies wholly on one side.
        const float facing = known ? sharedFacing : nx * dx + ny * dy + nz * dz;
        const float height = nx * ox + ny * oy + nz * oz;
        if (facing == 0.0f) {
            if (height > d) kept = false;
        } else {
            const float t = (d - height) / facing;
            if (facing > 0.0f) {
                if (t < tnear) kept = false;
                if (t < tfar) tfar = t;
            } else {
                if (t > tfar) kept = false;
                if (t > tnear) tnear = t;
            }
        }
    }
    entry = Vector3(ox + dx * tnear + 0.5f, oy + dy * tnear + 0.5f, oz + dz * tnear + 0.5f);
    exit = Vector3(ox + dx * tfar + 0.5f, oy + dy * tfar + 0.5f, oz + dz * tfar + 0.5f);
    auto inside = [&](const Vector3& p) {
        return p.x >= float(lo[0]) && p.x < float(hi[0] + 1) && p.y >= float(lo[1]) &&
               p.y < float(hi[1] + 1) && p.z >= float(lo[2]) && p.z < float(hi[2] + 1);
    };
    return kept && inside(entry) && inside(exit);
}
