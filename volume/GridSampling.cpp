/*
 * Narrows a ray's parameter interval axis by axis, then turns both ends into points.
 */
#include "GridSampling.h"

namespace grid {

bool clipRay(int dimX, int dimY, int dimZ, float ox, float oy, float oz, float dx, float dy,
             float dz, Vector3& entry, Vector3& exit) {
    float tnear = -1000000.0f;
    float tfar = 1000000.0f;
    const float origin[3] = {ox, oy, oz};
    const float direction[3] = {dx, dy, dz};
    const int size[3] = {dimX, dimY, dimZ};
    for (int a = 0; a < 3; ++a) {
        // A parallel ray gets no limit from this axis; the final test judges its origin instead.
        if (direction[a] == 0.0f) continue;
        const float inv = 1.0f / direction[a];
        const float t1 = -origin[a] * inv;
        const float t2 = (float(size[a] - 1) - origin[a]) * inv;
        // With size 5, origin 6 and direction -1, t1 is 6 and t2 is 2, so t2 bounds the entry.
        if (t1 < t2) {
            if (t1 > tnear) tnear = t1;
            if (t2 < tfar) tfar = t2;
        } else {
            if (t2 > tnear) tnear = t2;
            if (t1 < tfar) tfar = t1;
        }
    }
    // The shift puts the outer centres at 0.5 and dim - 0.5, clear of the tested limits.
    entry = Vector3(ox + dx * tnear + 0.5f, oy + dy * tnear + 0.5f, oz + dz * tnear + 0.5f);
    exit = Vector3(ox + dx * tfar + 0.5f, oy + dy * tfar + 0.5f, oz + dz * tfar + 0.5f);
    auto inside = [&](const Vector3& p) {
        return p.x >= 0.0f && p.x < float(dimX) && p.y >= 0.0f && p.y < float(dimY) &&
               p.z >= 0.0f && p.z < float(dimZ);
    };
    return inside(entry) && inside(exit);
}

}  // namespace grid
