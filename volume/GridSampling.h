// The arithmetic of sampling a grid of densities and gradients, shared by everything that holds
// such a grid (the whole volume, or one slab of it on one process): the same float operations
// in the same order, so every holder gives the same bits at the same position.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Vector3.h"

namespace grid {

// Whether the trilinear cell of (x, y, z) lies inside a grid of the given size. Equivalent to
// truncating first and testing the cell (truncation, not floor: points in (-1, 0) fall into
// cell 0, which exists only when the axis has two voxels); also false for NaN and for values
// too large to convert.
inline bool inTrilinearRange(int dimX, int dimY, int dimZ, float x, float y, float z) {
    return dimX > 1 && dimY > 1 && dimZ > 1 && x > -1.0f && x < float(dimX - 1) && y > -1.0f &&
           y < float(dimY - 1) && z > -1.0f && z < float(dimZ - 1);
}

// The density blended from the eight samples of the cell whose first sample is v (x fastest,
// row stride sy, layer stride sz), truncated toward zero. (x, y, z) must be in the range above.
inline int16_t blendTrilinear(const int16_t* v, size_t sy, size_t sz, float x, float y, float z) {
    const int ix = int(x), iy = int(y), iz = int(z);
    const float fx = x - float(ix), fy = y - float(iy), fz = z - float(iz);
    const size_t sx = 1;
    const float gx = 1.0f - fx, gy = 1.0f - fy, gz = 1.0f - fz;
    const float c00 = float(v[sx]) * fx + float(v[0]) * gx;
    const float c10 = float(v[sx + sy]) * fx + float(v[sy]) * gx;
    const float c01 = float(v[sx + sz]) * fx + float(v[sz]) * gx;
    const float c11 = float(v[sx + sy + sz]) * fx + float(v[sy + sz]) * gx;
    const float c0 = c10 * fy + c00 * gy;
    const float c1 = c11 * fy + c01 * gy;
    const float r = c0 * gz + c1 * fz;
    return int16_t(int(r));
}

// The gradient at (x, y, z) from the eight stored gradients of its cell (gradientAt(x, y, z)
// gives one), blended and normalised along x, then y, then z.
template <class GradientAt>
Vector3 gradientTrilinear(float x, float y, float z, const GradientAt& gradientAt) {
    const int ix = int(x), iy = int(y), iz = int(z);
    const float fx = x - float(ix), fy = y - float(iy), fz = z - float(iz);
    const Vector3 g000 = gradientAt(ix, iy, iz), g100 = gradientAt(ix + 1, iy, iz);
    const Vector3 g010 = gradientAt(ix, iy + 1, iz), g110 = gradientAt(ix + 1, iy + 1, iz);
    const Vector3 g001 = gradientAt(ix, iy, iz + 1), g101 = gradientAt(ix + 1, iy, iz + 1);
    const Vector3 g011 = gradientAt(ix, iy + 1, iz + 1);
    const Vector3 g111 = gradientAt(ix + 1, iy + 1, iz + 1);
    const float gx = 1.0f - fx;
    const Vector3 c00 = (g100 * fx + g000 * gx).normalized();
    const Vector3 c10 = (g110 * fx + g010 * gx).normalized();
    const Vector3 c01 = (g101 * fx + g001 * gx).normalized();
    const Vector3 c11 = (g111 * fx + g011 * gx).normalized();
    const Vector3 c0 = (c10 * fy + c00 * (1.0f - fy)).normalized();
    const Vector3 c1 = (c11 * fy + c01 * (1.0f - fy)).normalized();
    return (c1 * fz + c0 * (1.0f - fz)).normalized();
}

// The gradients of one row of nx samples by central differences, normalised, into g (three
// floats each). The rows before and after it in y and z are null where they do not exist; a
// missing neighbour, also beyond either end of the row, counts as -1. Two voxels at a time in the
// two lanes of double-precision vector registers (SSE2): each lane performs Vector3::normalized's
// operations in its order (sum of squares, square root, reciprocal, products, rounding to float;
// zero for a length not above 0), which SSE2 rounds exactly as the scalar code does.
inline void gradientRow(const int16_t* row, const int16_t* rowYm, const int16_t* rowYp,
                        const int16_t* rowZm, const int16_t* rowZp, int nx, float* g) {
    auto halfDifferences = [&](int x, float& hx, float& hy, float& hz) {
        const int xm = x > 0 ? row[x - 1] : -1;
        const int xp = x + 1 < nx ? row[x + 1] : -1;
        const int ym = rowYm ? rowYm[x] : -1;
        const int yp = rowYp ? rowYp[x] : -1;
        const int zm = rowZm ? rowZm[x] : -1;
        const int zp = rowZp ? rowZp[x] : -1;
        hx = float((xp - xm) * 0.5);
        hy = float((yp - ym) * 0.5);
        hz = float((zp - zm) * 0.5);
    };
    int x = 0;
#if defined(__SSE2__)
    for (; x + 2 <= nx; x += 2) {
        float ax, ay, az, bx, by, bz;
        halfDifferences(x, ax, ay, az);
        halfDifferences(x + 1, bx, by, bz);
        const __m128d vx = _mm_set_pd(double(bx), double(ax));
        const __m128d vy = _mm_set_pd(double(by), double(ay));
        const __m128d vz = _mm_set_pd(double(bz), double(az));
        const __m128d squares =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(vx, vx), _mm_mul_pd(vy, vy)), _mm_mul_pd(vz, vz));
        const __m128d length = _mm_sqrt_pd(squares);
        const __m128d positive = _mm_cmpgt_pd(length, _mm_setzero_pd());
        const __m128d inv = _mm_div_pd(_mm_set1_pd(1.0), length);
        alignas(16) float rx[4], ry[4], rz[4];
        _mm_store_ps(rx, _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(vx, inv), positive)));
        _mm_store_ps(ry, _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(vy, inv), positive)));
        _mm_store_ps(rz, _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(vz, inv), positive)));
        g[3 * x] = rx[0];
        g[3 * x + 1] = ry[0];
        g[3 * x + 2] = rz[0];
        g[3 * x + 3] = rx[1];
        g[3 * x + 4] = ry[1];
        g[3 * x + 5] = rz[1];
    }
#endif
    for (; x < nx; ++x) {
        float hx, hy, hz;
        halfDifferences(x, hx, hy, hz);
        const Vector3 v = Vector3(hx, hy, hz).normalized();
        g[3 * x] = v.x;
        g[3 * x + 1] = v.y;
        g[3 * x + 2] = v.z;
    }
}

// Clips the ray o + t d against the box of voxel centres of a dimX x dimY x dimZ grid; entry
// and exit are shifted by half a voxel. True when both lie inside the grid.
bool clipRay(int dimX, int dimY, int dimZ, float ox, float oy, float oz, float dx, float dy,
             float dz, Vector3& entry, Vector3& exit);

}  // namespace grid
