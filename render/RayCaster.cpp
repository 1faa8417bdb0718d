// The ray caster: settings, view rotation, parallel camera, the three compositing modes and the
// image loop. Rows are cast in parallel; every ray performs the same float operations in the
// same order whatever the thread count, so the image does not depend on it.
#include "RayCaster.h"

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "Matrix3.h"
#include "ProgressSink.h"
#include "TransferEntry.h"
#include "VolData.h"

RayCaster* RayCaster::theInstance = nullptr;

namespace {

// Sample positions per voxel above which a frame scans the bricks' ranges of a volume it has none
// of (see generateImage). Measured with bench/render (BM_RangeScan, BM_Cell, one thread): the scan
// costs about 0.4 ns per voxel; the grid and the packets save at least 2.7 ns per sample position
// against the plain march (nearest first hit, the cheapest sample), so the scan pays from about
// 0.15 positions per voxel; with a margin for the estimate, which counts every ray in full.
constexpr double kScanPaysAbove = 0.25;

constexpr PixelRGBA kMissed{0, 0, 0, 255};

// Direct reads of the volume's arrays for the sample loops. The arithmetic is that of
// VolData's sampling queries, operation for operation, so the results are the same; it is
// repeated here so that the hot loop inlines it.
struct Sampler {
    const int16_t* samples;
    const float* gradients;
    const TransferEntry* table;
    int dimX, dimY, dimZ;
    size_t strideY, strideZ;
    float cellLimitX, cellLimitY, cellLimitZ;

    explicit Sampler(const VolData& v)
        : samples(v.getSamples()),
          gradients(v.getGradients()),
          table(v.getTransferTable()),
          dimX(v.getDimX()),
          dimY(v.getDimY()),
          dimZ(v.getDimZ()),
          strideY(size_t(v.getDimX())),
          strideZ(size_t(v.getDimX()) * size_t(v.getDimY())),
          cellLimitX(v.getDimX() > 1 ? float(v.getDimX() - 1) : -2.0f),
          cellLimitY(v.getDimY() > 1 ? float(v.getDimY() - 1) : -2.0f),
          cellLimitZ(v.getDimZ() > 1 ? float(v.getDimZ() - 1) : -2.0f) {}

    size_t index(int x, int y, int z) const {
        return size_t(x) + strideY * size_t(y) + strideZ * size_t(z);
    }

    // Nearest voxel: coordinates truncated toward zero; -1 outside the grid.
    int voxel(float px, float py, float pz) const {
        const int x = int(px), y = int(py), z = int(pz);
        if (x >= 0 && x < dimX && y >= 0 && y < dimY && z >= 0 && z < dimZ) {
            return samples[index(x, y, z)];
        }
        return -1;
    }

    // The interior cells only (a cell is chosen by truncation, not floor); also false for NaN
    // and on an axis of a single voxel, which has no cell.
    bool inTrilinearRange(float x, float y, float z) const {
        return x > -1.0f && x < cellLimitX && y > -1.0f && y < cellLimitY && z > -1.0f &&
               z < cellLimitZ;
    }

    // The trilinear density where some of the cell's eight voxels lies above limit; -1 where
    // none does (an interpolated density cannot exceed its largest voxel) or outside the cells.
    int densityTrilinearAbove(float x, float y, float z, int limit) const {
        if (!inTrilinearRange(x, y, z)) return -1;
        const int16_t* v = samples + index(int(x), int(y), int(z));
        const size_t sy = strideY, sz = strideZ;
        const int m =
            std::max({v[0], v[1], v[sy], v[1 + sy], v[sz], v[1 + sz], v[sy + sz], v[1 + sy + sz]});
        if (m <= limit) return -1;
        return densityTrilinear(x, y, z);
    }

    int densityTrilinear(float x, float y, float z) const {
        if (!inTrilinearRange(x, y, z)) return -1;
        const int ix = int(x), iy = int(y), iz = int(z);
        const float fx = x - float(ix), fy = y - float(iy), fz = z - float(iz);
        const int16_t* v = samples + index(ix, iy, iz);
        const size_t sy = strideY, sz = strideZ;
        const float gx = 1.0f - fx, gy = 1.0f - fy, gz = 1.0f - fz;
        const float c00 = float(v[1]) * fx + float(v[0]) * gx;
        const float c10 = float(v[1 + sy]) * fx + float(v[sy]) * gx;
        const float c01 = float(v[1 + sz]) * fx + float(v[sz]) * gx;
        const float c11 = float(v[1 + sy + sz]) * fx + float(v[sy + sz]) * gx;
        const float c0 = c10 * fy + c00 * gy;
        const float c1 = c11 * fy + c01 * gy;
        const float r = c0 * gz + c1 * fz;
        return int16_t(int(r));
    }

    Vector3 gradient(int x, int y, int z) const {
        const float* g = gradients + 3 * index(x, y, z);
        return {g[0], g[1], g[2]};
    }

    Vector3 gradientTrilinear(float x, float y, float z) const {
        const int ix = int(x), iy = int(y), iz = int(z);
        const float fx = x - float(ix), fy = y - float(iy), fz = z - float(iz);
        const float gx = 1.0f - fx;
        const Vector3 c00 = gradient(ix + 1, iy, iz) * fx + gradient(ix, iy, iz) * gx;
        const Vector3 c10 = gradient(ix + 1, iy + 1, iz) * fx + gradient(ix, iy + 1, iz) * gx;
        const Vector3 c01 = gradient(ix + 1, iy, iz + 1) * fx + gradient(ix, iy, iz + 1) * gx;
        const Vector3 c11 =
            gradient(ix + 1, iy + 1, iz + 1) * fx + gradient(ix, iy + 1, iz + 1) * gx;
        Vector3 n00, n10, n01, n11;
        normalizedPair(c00, c10, n00, n10);
        normalizedPair(c01, c11, n01, n11);
        Vector3 n0, n1;
        normalizedPair(n10 * fy + n00 * (1.0f - fy), n11 * fy + n01 * (1.0f - fy), n0, n1);
        return (n1 * fz + n0 * (1.0f - fz)).normalized();
    }

    // Vector3::normalized of two vectors at once, in the two lanes of double-precision vector
    // registers: each lane performs the same operations in the same order (sum of squares, square
    // root, reciprocal, products, rounding to float; zero for a length not above 0), and SSE2's
    // square root and division round exactly as the scalar ones do.
    static void normalizedPair(const Vector3& a, const Vector3& b, Vector3& na, Vector3& nb) {
        const __m128d x = _mm_set_pd(double(b.x), double(a.x));
        const __m128d y = _mm_set_pd(double(b.y), double(a.y));
        const __m128d z = _mm_set_pd(double(b.z), double(a.z));
        const __m128d squares =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
        const __m128d length = _mm_sqrt_pd(squares);
        const __m128d positive = _mm_cmpgt_pd(length, _mm_setzero_pd());
        const __m128d inv = _mm_div_pd(_mm_set1_pd(1.0), length);
        const __m128 rx = _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(x, inv), positive));
        const __m128 ry = _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(y, inv), positive));
        const __m128 rz = _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(z, inv), positive));
        alignas(16) float ox[4], oy[4], oz[4];
        _mm_store_ps(ox, rx);
        _mm_store_ps(oy, ry);
        _mm_store_ps(oz, rz);
        na = Vector3(ox[0], oy[0], oz[0]);
        nb = Vector3(ox[1], oy[1], oz[1]);
    }

    template <bool Trilinear>
    int density(float x, float y, float z) const {
        if constexpr (Trilinear) {
            return densityTrilinear(x, y, z);
        } else {
            return voxel(x, y, z);
        }
    }

    // Only where the matching density query gave a sample.
    template <bool Trilinear>
    Vector3 gradientAt(float x, float y, float z) const {
        if constexpr (Trilinear) {
            return gradientTrilinear(x, y, z);
        } else {
            return gradient(int(x), int(y), int(z));
        }
    }

    // The table has no slot outside 0..4095, whatever the volume holds.
    const TransferEntry& entry(int density) const {
        return table[std::clamp(density, 0, kMaxDensity)];
    }
};

// sigma^n for n = 8 and 16 in double precision by repeated squaring.
double power8(double s) {
    const double s2 = s * s;
    const double s4 = s2 * s2;
    return s4 * s4;
}

double power16(double s) {
    const double s8 = power8(s);
    return s8 * s8;
}

// Where the first-hit pixel of a ray that hit density v at (px, py, pz) is shaded, with previous
// the density one step before (0 where the hit is the first sample): with trilinear sampling and
// previous above 0 the point moves back toward the previous sample to where the linear
// interpolation between the two densities reaches the hit value.
template <bool Trilinear>
void refineHit(const Sampler& volumeData, int v, int previous, float& px, float& py, float& pz,
               float sx, float sy, float sz, int hitValue) {
    if constexpr (Trilinear) {
        if (previous > 0) {
            // previous <= hitValue < v here, so the difference is positive.
            const float f = float(hitValue - v) / float(v - previous);
            const float qx = px + sx * f, qy = py + sy * f, qz = pz + sz * f;
            // The refined point lies between two samples that had a density; rounding must
            // not carry the unchecked gradient read outside the grid.
            if (volumeData.inTrilinearRange(qx, qy, qz)) {
                px = qx;
                py = qy;
                pz = qz;
            }
        }
    }
}

// The first-hit pixel of hit density v from the gradient g at its (refined) point.
template <bool Light>
PixelRGBA hitShade(const Sampler& volumeData, int v, const Vector3& g, const Vector4& d) {
    const float sigma = std::fabs(d.x * g.x + d.y * g.y + d.z * g.z);
    const TransferEntry& e = volumeData.entry(v);
    if constexpr (Light) {
        const double highlight = 255.0 * power8(sigma);
        return {std::min(int(float(e.red) * sigma + highlight), 255),
                std::min(int(float(e.green) * sigma + highlight), 255),
                std::min(int(float(e.blue) * sigma + highlight), 255), e.alpha};
    } else {
        return {int(float(e.red) * sigma), int(float(e.green) * sigma), int(float(e.blue) * sigma),
                e.alpha};
    }
}

// The first-hit pixel: the refined point, the gradient there, the shading and the table entry
// of v.
template <bool Trilinear, bool Light>
PixelRGBA firstHitPixel(const Sampler& volumeData, int v, int previous, float px, float py,
                        float pz, float sx, float sy, float sz, const Vector4& d, int hitValue) {
    refineHit<Trilinear>(volumeData, v, previous, px, py, pz, sx, sy, sz, hitValue);
    return hitShade<Light>(volumeData, v, volumeData.gradientAt<Trilinear>(px, py, pz), d);
}

}  // namespace

RayCaster::RayCaster() = default;
RayCaster::~RayCaster() = default;

RayCaster* RayCaster::instance() {
    if (theInstance == nullptr) {
        theInstance = new RayCaster();
        theInstance->init();
    }
    return theInstance;
}

void RayCaster::destroyInstance() {
    delete theInstance;
    theInstance = nullptr;
}

void RayCaster::init() {
    std::memset(statusText, 0, sizeof statusText);
    std::strncpy(statusText, "RayCaster Initialized!", sizeof statusText - 1);
    viewMatrix = Matrix4();
    cropBox = CropBox();
    clipPlane = ClipPlane();
    volume = nullptr;
    imageWidth = 128;
    imageHeight = 128;
    windowWidth = 128;
    windowHeight = 128;
    image.reset();
    hitValue = 2047;
    trilinear = false;
    useLight = false;
    imageTexture = uint32_t(-1);
    mode = 1;
    stepSize = 1.0f;
    progressBar = nullptr;
    progressLabel = nullptr;
    threadCount = 0;
    sampleCount = 0;
    skipping = Skipping::Automatic;
    packetTarget = bestPacketTarget();
    rowStartHook = nullptr;
}

void RayCaster::setWindowSize(int width, int height) {
    windowWidth = width;
    windowHeight = height;
}

void RayCaster::setStepSize(float size) {
    if (size > 0.0f && std::isfinite(size)) stepSize = size;
}

void RayCaster::setImageSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    imageWidth = width;
    imageHeight = height;
    image.reset();
    image.reset(new uint8_t[size_t(width) * size_t(height) * 4]);
}

void RayCaster::rotate(const Vector4& axisAngle) {
    const Matrix3 r = Matrix3::fromAxisAngle(axisAngle.x, axisAngle.y, axisAngle.z, axisAngle.w);
    Matrix3 v;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) v.at(row, column) = viewMatrix.at(row, column);
    }
    v = r * v;
    Matrix4 result;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) result.at(row, column) = v.at(row, column);
    }
    viewMatrix = result;
}

void RayCaster::setupCamera(Vector4& rowStart, Vector4& stepX, Vector4& stepY,
                            Vector4& direction) const {
    assert(volume != nullptr && "the camera is placed around a volume");
    const int dimX = volume->getDimX(), dimY = volume->getDimY(), dimZ = volume->getDimZ();
    const float m = float(std::max({dimX, dimY, dimZ}));
    const float h = m / 2.0f;
    const Vector4 p00 = viewMatrix * Vector4(-h, -h, -4.0f * h, 1.0f);
    const Vector4 p01 = viewMatrix * Vector4(-h, h, -4.0f * h, 1.0f);
    const Vector4 p10 = viewMatrix * Vector4(h, -h, -4.0f * h, 1.0f);
    const Vector4 c = viewMatrix * Vector4(0.0f, 0.0f, -4.0f * h, 1.0f);
    stepX = (p10 - p00) * (1.0f / float(imageWidth));
    stepY = (p01 - p00) * (1.0f / float(imageHeight));
    rowStart = p00 + Vector4(float(dimX / 2), float(dimY / 2), float(dimZ / 2), 0.0f);
    direction = c;
}

CropClip RayCaster::cropClip() const {
    return CropClip(cropBox, clipPlane, volume->getDimX(), volume->getDimY(), volume->getDimZ());
}

bool RayCaster::marchStart(const CropClip& clip, const Vector4& origin, const Vector4& direction,
                           Vector3& entry, float& length) const {
    Vector3 exit;
    // Without a cut, the volume's own clipping: the same entry and length as ever. With one, a
    // ray of the frame's direction that passes far from the box is a miss without clipping.
    if (clip.cuts() && clip.missesFar(origin.x, origin.y, origin.z, direction.x, direction.y,
                                      direction.z)) {
        return false;
    }
    const bool meets =
        clip.cuts()
            ? clip.clipRay(origin.x, origin.y, origin.z, direction.x, direction.y, direction.z,
                           entry, exit)
            : volume->clipRay(origin.x, origin.y, origin.z, direction.x, direction.y, direction.z,
                              entry, exit);
    if (!meets) return false;
    const float ex = exit.x - entry.x, ey = exit.y - entry.y, ez = exit.z - entry.z;
    length = std::sqrt(ex * ex + ey * ey + ez * ez);
    // A step too small to shorten the remaining length in float arithmetic would never end the
    // march; such a ray takes no samples.
    if (!(length - stepSize < length)) length = 0.0f;
    return true;
}

template <int Mode, bool Trilinear, bool Light, bool Skip>
PixelRGBA RayCaster::castRay(const CropClip& clip, const Vector4& origin,
                             const Vector4& direction, uint64_t& samples) const {
    Vector3 entry;
    float length;
    if (!marchStart(clip, origin, direction, entry, length)) return kMissed;
    const Sampler volumeData(*volume);
    const Vector4 d = direction.normalized();
    const float step = stepSize;
    const float sx = d.x * step, sy = d.y * step, sz = d.z * step;
    float px = entry.x, py = entry.y, pz = entry.z;
    // Skipped samples still advance the position by the same float additions, so the samples
    // that are taken lie exactly where the plain march puts them.
    auto advance = [&] {
        length = length - step;
        px = px + sx;
        py = py + sy;
        pz = pz + sz;
    };
    // Leaps over the rest of the current position's brick, which cannot change the pixel: the
    // position and the remaining length advance by exactly the plain march's additions and every
    // position passed inside the brick counts as a sample, but nothing is read. beforeStep sees
    // each skipped position. Stops at the first position outside the brick (not yet counted) or
    // at the end of the march.
    [[maybe_unused]] auto leap = [&](auto&& beforeStep) {
        float low[3], high[3];
        grid.brickBox(px, py, pz, low, high);
        uint64_t passed = 0;
        for (;;) {
            beforeStep();
            advance();
            if (!(length > 0.0f)) break;
            if (!(px >= low[0] && px < high[0] && py >= low[1] && py < high[1] && pz >= low[2] &&
                  pz < high[2])) {
                break;
            }
            ++passed;
        }
        samples += passed;
    };
    [[maybe_unused]] auto nothing = [] {};

    if constexpr (Mode == 2) {
        int maximum = 0;
        // Densities up to limit give the same pixel as the maximum found so far.
        [[maybe_unused]] int limit = Skip ? maxLimit[0] : 0;
        while (length > 0.0f) {
            ++samples;
            if constexpr (Skip) {
                // No density of this brick could change the pixel.
                const ptrdiff_t brick = grid.brickAt(px, py, pz);
                if (brick >= 0 && grid.maximum(brick) <= limit) {
                    leap(nothing);
                    continue;
                }
            }
            int v;
            if constexpr (Skip && Trilinear) {
                v = volumeData.densityTrilinearAbove(px, py, pz, limit);
            } else {
                v = volumeData.density<Trilinear>(px, py, pz);
            }
            if (v != -1 && v > maximum) {
                maximum = v;
                if constexpr (Skip) limit = maxLimit[size_t(std::min(maximum, kMaxDensity))];
            }
            advance();
        }
        const TransferEntry& e = volumeData.entry(maximum);
        const float f = float(e.alpha) * (1.0f / 255.0f);
        return {int(float(e.red) * f), int(float(e.green) * f), int(float(e.blue) * f), e.alpha};
    } else if constexpr (Mode == 3) {
        float transparency = 1.0f;
        float red = 0.0f, green = 0.0f, blue = 0.0f;
        while (length > 0.0f) {
            if (transparency <= 0.01) break;
            ++samples;
            if constexpr (Skip) {
                // Every density of this brick is transparent: the sample adds nothing.
                const ptrdiff_t brick = grid.brickAt(px, py, pz);
                if (brick >= 0 && !grid.visible(brick)) {
                    leap(nothing);
                    continue;
                }
            }
            const int v = volumeData.density<Trilinear>(px, py, pz);
            const TransferEntry& e = volumeData.entry(v);
            // A transparent sample adds exactly 0 to each colour and leaves the transparency
            // as it is, so its gradient, the costly part, need not be read.
            if (v != -1 && e.alpha != 0) {
                const Vector3 g = volumeData.gradientAt<Trilinear>(px, py, pz);
                const float sigma = std::fabs(d.x * g.x + d.y * g.y + d.z * g.z);
                const float alpha = float(e.alpha) / 255.0f;
                const float w = alpha * sigma * transparency;
                if constexpr (Light) {
                    const double highlight = 255.0 * power16(sigma);
                    red = float(red + (e.red + highlight) * w);
                    green = float(green + (e.green + highlight) * w);
                    blue = float(blue + (e.blue + highlight) * w);
                } else {
                    red = red + float(e.red) * w;
                    green = green + float(e.green) * w;
                    blue = blue + float(e.blue) * w;
                }
                transparency = transparency * (1.0f - alpha);
            }
            advance();
        }
        // The remaining transparency shows the black background: it adds nothing.
        red = std::min(red, 255.0f);
        green = std::min(green, 255.0f);
        blue = std::min(blue, 255.0f);
        return {int(red), int(green), int(blue), 255};
    } else {
        int previous = 0;
        int v = -1;
        bool hit = false;
        // Where the previous sample was skipped, its density is read only if a hit needs it.
        bool previousSkipped = false;
        float previousX = 0.0f, previousY = 0.0f, previousZ = 0.0f;
        while (length > 0.0f) {
            ++samples;
            if constexpr (Skip) {
                // No density of this brick is above the hit value.
                const ptrdiff_t brick = grid.brickAt(px, py, pz);
                if (brick >= 0 && grid.maximum(brick) <= hitValue) {
                    previousSkipped = true;
                    leap([&] {
                        previousX = px;
                        previousY = py;
                        previousZ = pz;
                    });
                    continue;
                }
            }
            v = volumeData.density<Trilinear>(px, py, pz);
            if (v != -1 && v >= 0 && v > hitValue) {
                hit = true;
                break;
            }
            previous = v;
            previousSkipped = false;
            advance();
        }
        if (!hit) return kMissed;
        if constexpr (Trilinear) {
            if (Skip && previousSkipped) {
                previous = volumeData.density<Trilinear>(previousX, previousY, previousZ);
            }
        }
        return firstHitPixel<Trilinear, Light>(volumeData, v, previous, px, py, pz, sx, sy, sz, d,
                                               hitValue);
    }
}

void RayCaster::buildMaxLimits() {
    // The pixel a maximum-intensity ray yields for each maximum; a maximum within a run of equal
    // pixels may be replaced by any other of the run. Above the table every density yields the
    // last entry.
    const TransferEntry* table = volume->getTransferTable();
    auto pixelOf = [&](int m) {
        const TransferEntry& e = table[m];
        const float f = float(e.alpha) * (1.0f / 255.0f);
        return PixelRGBA{int(float(e.red) * f), int(float(e.green) * f), int(float(e.blue) * f),
                         e.alpha};
    };
    int runEnd = 32767;
    for (int m = kMaxDensity; m >= 0; --m) {
        if (m < kMaxDensity && !(pixelOf(m) == pixelOf(m + 1))) runEnd = m;
        maxLimit[size_t(m)] = runEnd;
    }
}

namespace {
template <typename Cast>
PixelRGBA dispatchFilterLight(bool trilinear, bool light, Cast cast) {
    if (trilinear) {
        return light ? cast(std::true_type{}, std::true_type{})
                     : cast(std::true_type{}, std::false_type{});
    }
    return light ? cast(std::false_type{}, std::true_type{})
                 : cast(std::false_type{}, std::false_type{});
}
}  // namespace

PixelRGBA RayCaster::castFirstHit(const Vector4& origin, const Vector4& direction) const {
    uint64_t samples = 0;
    const CropClip clip = cropClip();
    return dispatchFilterLight(trilinear, useLight, [&](auto t, auto l) {
        return castRay<1, decltype(t)::value, decltype(l)::value, false>(clip, origin,
                                                                         direction, samples);
    });
}

PixelRGBA RayCaster::castMaxIntensity(const Vector4& origin, const Vector4& direction) const {
    uint64_t samples = 0;
    const CropClip clip = cropClip();
    return dispatchFilterLight(trilinear, useLight, [&](auto t, auto l) {
        return castRay<2, decltype(t)::value, decltype(l)::value, false>(clip, origin,
                                                                         direction, samples);
    });
}

PixelRGBA RayCaster::castComposite(const Vector4& origin, const Vector4& direction) const {
    uint64_t samples = 0;
    const CropClip clip = cropClip();
    return dispatchFilterLight(trilinear, useLight, [&](auto t, auto l) {
        return castRay<3, decltype(t)::value, decltype(l)::value, false>(clip, origin,
                                                                         direction, samples);
    });
}

template <int Mode, bool Trilinear, bool Light, bool Skip>
uint64_t RayCaster::castRows(int row, int rows, const Vector4* starts, const Vector4& stepX,
                             const Vector4& direction) {
    uint64_t samples = 0;
    for (int r = 0; r < rows; ++r) {
        uint8_t* out = image.get() + size_t(row + r) * size_t(imageWidth) * 4;
        Vector4 p = starts[r];
        for (int i = 0; i < imageWidth; ++i) {
            if (cancelRequestedNow()) return samples;
            const PixelRGBA pixel = castRay<Mode, Trilinear, Light, Skip>(frameClip, p, direction, samples);
            out[0] = uint8_t(pixel.red);
            out[1] = uint8_t(pixel.green);
            out[2] = uint8_t(pixel.blue);
            out[3] = uint8_t(pixel.alpha);
            out += 4;
            p = p + stepX;
        }
    }
    return samples;
}

template <int Mode, bool Skip>
constexpr std::array<RayCaster::RowCaster, 4> RayCaster::rowCastersOf() {
    return {&RayCaster::castRows<Mode, false, false, Skip>,
            &RayCaster::castRows<Mode, false, true, Skip>,
            &RayCaster::castRows<Mode, true, false, Skip>,
            &RayCaster::castRows<Mode, true, true, Skip>};
}

std::vector<RayCaster::PacketTarget> RayCaster::packetTargets() {
    std::vector<PacketTarget> targets;
    if (__builtin_cpu_supports("avx2") == 0) return targets;
    targets.push_back(PacketTarget::Avx2);
    if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
        __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512dq") != 0) {
        targets.push_back(PacketTarget::Avx512);
    }
    return targets;
}

RayCaster::PacketTarget RayCaster::bestPacketTarget() {
    static const PacketTarget best = [] {
        const std::vector<PacketTarget> targets = packetTargets();
        return targets.empty() ? PacketTarget::None : targets.back();
    }();
    return best;
}

void RayCaster::setPacketTarget(PacketTarget target) {
    const std::vector<PacketTarget> targets = packetTargets();
    packetTarget = target == PacketTarget::None ||
                           std::find(targets.begin(), targets.end(), target) != targets.end()
                       ? target
                       : bestPacketTarget();
}

// The packet caster once for AVX2 and once for AVX-512: the same 256-bit code, compiled with
// the wider set's 32 registers and instructions; only the gradient normalisation uses 512-bit
// registers there.
#define TESSARON_PACKET_TARGET "avx2"
#define TESSARON_PACKET_NAMESPACE packets_avx2
#define TESSARON_PACKET_CASTER castRowPacketsAvx2
#define TESSARON_PACKET_WIDE 0
#include "RayCasterPackets.inl"
#undef TESSARON_PACKET_TARGET
#undef TESSARON_PACKET_NAMESPACE
#undef TESSARON_PACKET_CASTER
#undef TESSARON_PACKET_WIDE

#define TESSARON_PACKET_TARGET "avx2,avx512f,avx512vl,avx512bw,avx512dq"
#define TESSARON_PACKET_NAMESPACE packets_avx512
#define TESSARON_PACKET_CASTER castRowPacketsAvx512
#define TESSARON_PACKET_WIDE 1
// GCC 12 takes the deliberately undefined start value inside its own AVX-512 conversion and
// square-root intrinsics for an uninitialised variable (a false warning per use, "maybe" or not
// depending on how the caller is inlined).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include "RayCasterPackets.inl"
#pragma GCC diagnostic pop
#undef TESSARON_PACKET_TARGET
#undef TESSARON_PACKET_NAMESPACE
#undef TESSARON_PACKET_CASTER
#undef TESSARON_PACKET_WIDE

void RayCaster::packTable() {
    const TransferEntry* table = volume->getTransferTable();
    packedTableFits = true;
    firstOpaque = kDensityCount;
    lastOpaque = -1;
    for (int d = 0; d < kDensityCount; ++d) {
        const TransferEntry& e = table[d];
        const auto byte = [](int32_t v) { return v >= 0 && v <= 255; };
        if (!(byte(e.red) && byte(e.green) && byte(e.blue) && byte(e.alpha))) {
            packedTableFits = false;
            return;
        }
        packedTable[size_t(d)] = uint32_t(e.red) | uint32_t(e.green) << 8 | uint32_t(e.blue) << 16 |
                                 uint32_t(e.alpha) << 24;
        if (e.alpha != 0) {
            firstOpaque = std::min(firstOpaque, d);
            lastOpaque = d;
        }
    }
}

template <int Mode, bool Trilinear, bool Light>
RayCaster::RowCasting RayCaster::packetCasterOf(PacketTarget target) {
    if (target == PacketTarget::Avx512) {
        return {&RayCaster::castRowPacketsAvx512<Mode, Trilinear, Light>, 4};
    }
    return {&RayCaster::castRowPacketsAvx2<Mode, Trilinear, Light>, 2};
}

RayCaster::RowCasting RayCaster::chooseRowCaster(bool skip) const {
    // Rays in packets where the voxel indices (of a cell's last corner included) fit unsigned
    // 32-bit lanes: four columns of each of several neighbouring rows, which stay closer together
    // in the volume than the rays of one row (they leave their bricks and cells more nearly
    // together). Sixteen rays (four rows) with AVX-512, eight (two rows) with AVX2. Maximum
    // intensity is not shaded: its light makes no difference.
    const size_t lastIndex = volume->voxelCount() +
                             size_t(volume->getDimX()) * size_t(volume->getDimY()) +
                             size_t(volume->getDimX()) + 1;
    const int m = (mode == 2 || mode == 3) ? mode : 1;
    if (packetTarget != PacketTarget::None && skip && lastIndex < (size_t(1) << 32) &&
        (m != 3 || packedTableFits)) {
        const PacketTarget t = packetTarget;
        const bool l = useLight;
        if (m == 1) {
            if (trilinear) {
                return l ? packetCasterOf<1, true, true>(t) : packetCasterOf<1, true, false>(t);
            }
            return l ? packetCasterOf<1, false, true>(t) : packetCasterOf<1, false, false>(t);
        }
        if (m == 2) {
            return trilinear ? packetCasterOf<2, true, false>(t) : packetCasterOf<2, false, false>(t);
        }
        if (trilinear) {
            return l ? packetCasterOf<3, true, true>(t) : packetCasterOf<3, true, false>(t);
        }
        return l ? packetCasterOf<3, false, true>(t) : packetCasterOf<3, false, false>(t);
    }
    const size_t variant = (trilinear ? 2 : 0) + (useLight ? 1 : 0);
    static constexpr std::array<std::array<RowCaster, 4>, 6> table = {
        rowCastersOf<1, false>(), rowCastersOf<2, false>(), rowCastersOf<3, false>(),
        rowCastersOf<1, true>(),  rowCastersOf<2, true>(),  rowCastersOf<3, true>()};
    return {table[size_t(m - 1 + (skip ? 3 : 0))][variant], 1};
}

namespace {

// The threads a frame's work is given (0: as many as the machine has), also more than the machine
// has cores.
struct FrameThreads {
    explicit FrameThreads(int count)
        : allowMore(count > tbb::info::default_concurrency()
                        ? std::make_optional<tbb::global_control>(
                              tbb::global_control::max_allowed_parallelism, size_t(count))
                        : std::nullopt),
          arena(count > 0 ? count : tbb::task_arena::automatic) {}
    std::optional<tbb::global_control> allowMore;
    tbb::task_arena arena;
};

}  // namespace

void RayCaster::prepareVolume() {
    if (volume == nullptr || !volume->isLoaded()) return;
    FrameThreads threads(threadCount);
    threads.arena.execute([&] { grid.updateRanges(*volume); });
}

void RayCaster::generateImage(bool reportProgress) {
    if (volume == nullptr || !volume->isLoaded()) return;
    if (!image) image.reset(new uint8_t[size_t(imageWidth) * size_t(imageHeight) * 4]);
    const int height = imageHeight;

    if (reportProgress) {
        if (progressLabel) progressLabel->setLabelText("Generating image...");
        if (progressBar) progressBar->setRange(0, height - 1);
    }

    frameClip = cropClip();
    Vector4 rowStart, stepX, stepY, direction;
    setupCamera(rowStart, stepX, stepY, direction);
    frameClip.setDirection(direction.x, direction.y, direction.z);
    // Row starts by repeated addition, exactly as a row-by-row loop forms them.
    std::vector<Vector4> rowStarts(static_cast<size_t>(height));
    for (int j = 0; j < height; ++j) {
        rowStarts[size_t(j)] = rowStart;
        rowStart = rowStart + stepY;
    }

    bool skip = skipping == Skipping::Always;
    if (skipping == Skipping::Automatic) {
        // With the bricks' ranges of this volume at hand (prepareVolume, or an earlier frame),
        // the grid's per-frame part costs little next to the fastest frame: always. Without them,
        // their scan (one pass over the voxels) pays once the frame takes more sample positions
        // than kScanPaysAbove per voxel (measured: bench/render, BM_Rule).
        const double m = std::max({volume->getDimX(), volume->getDimY(), volume->getDimZ()});
        const double estimatedSamples = double(imageWidth) * double(height) * m / stepSize;
        skip = grid.hasRangesOf(*volume) ||
               estimatedSamples > kScanPaysAbove * double(volume->voxelCount());
    }
    // The frame, grid included, uses only the threads it is given.
    FrameThreads threads(threadCount);
    tbb::task_arena& arena = threads.arena;
    if (skip) {
        // Visibility (and clearance) where composite reads it; first hit reads the bricks'
        // maxima and the clearance around bricks without a hit, maximum intensity the maxima.
        arena.execute([&] {
            if (mode == 3) {
                grid.build(*volume, volume->getTransferTable());
            } else if (mode == 2) {
                grid.build(*volume, nullptr);
            } else {
                grid.buildForHits(*volume, hitValue);
            }
        });
        if (mode == 2) buildMaxLimits();
        if (mode == 3) packTable();
    }
    const RowCasting casting = chooseRowCaster(skip);
    std::unique_ptr<std::atomic<bool>[]> rowDone(new std::atomic<bool>[size_t(height)]);
    for (int j = 0; j < height; ++j) rowDone[size_t(j)].store(false, std::memory_order_relaxed);
    std::atomic<int> nextRow{0};
    // Counts finished rows, and casters that left early on a cancel, to wake the reporter.
    std::atomic<int> finishedRows{0};
    std::atomic<int> castersLeft{0};
    std::atomic<uint64_t> totalSamples{0};
    int reported = 0;
    // Positions go out in row order and only from the calling thread, which owns the widgets.
    auto reportFinishedRows = [&] {
        while (reported < height && rowDone[size_t(reported)].load(std::memory_order_acquire)) {
            if (progressBar) progressBar->setPosition(reported);
            ++reported;
        }
    };
    // Rows are handed out in ascending order (one or two at a time, as the caster takes them),
    // so they finish nearly in order.
    auto castRows = [&] {
        uint64_t samples = 0;
        for (int j = nextRow.fetch_add(casting.rows); j < height;
             j = nextRow.fetch_add(casting.rows)) {
            const int rows = std::min(casting.rows, height - j);
            if (rowStartHook) {
                for (int r = 0; r < rows; ++r) rowStartHook(j + r);
            }
            if (cancelRequestedNow()) break;
            samples += (this->*casting.cast)(j, rows, &rowStarts[size_t(j)], stepX, direction);
            if (cancelRequestedNow()) break;  // the rows may be partly cast
            for (int r = 0; r < rows; ++r) {
                rowDone[size_t(j + r)].store(true, std::memory_order_release);
            }
            finishedRows.fetch_add(rows, std::memory_order_release);
            finishedRows.notify_one();
        }
        totalSamples.fetch_add(samples, std::memory_order_relaxed);
        castersLeft.fetch_sub(1, std::memory_order_release);
        finishedRows.fetch_add(1, std::memory_order_release);
        finishedRows.notify_one();
    };

    const int workers = threadCount > 0 ? threadCount : arena.max_concurrency();
    if (reportProgress) {
        // The calling thread only reports: a repaint of the progress display can take it away
        // for a while (with a software renderer the whole window is composed again), and the
        // rows must not wait for it. The workers cast every row meanwhile.
        std::vector<std::thread> casters;
        castersLeft.store(workers);
        try {
            for (int t = 0; t < workers; ++t) casters.emplace_back(castRows);
        } catch (const std::system_error&) {
            // No thread to be had: the calling thread casts what the others leave.
        }
        castersLeft.fetch_sub(workers - int(casters.size()));
        if (casters.empty()) castRows();
        int seen = 0;
        while (reported < height && castersLeft.load(std::memory_order_acquire) > 0) {
            finishedRows.wait(seen, std::memory_order_acquire);
            seen = finishedRows.load(std::memory_order_acquire);
            reportFinishedRows();
        }
        for (std::thread& caster : casters) caster.join();
    } else if (workers <= 1) {
        castRows();
    } else {
        arena.execute([&] { tbb::parallel_for(0, workers, [&](int) { castRows(); }); });
    }
    sampleCount = totalSamples.load();
    cancelled = false;
    for (int j = 0; j < height && !cancelled; ++j) {
        cancelled = !rowDone[size_t(j)].load(std::memory_order_acquire);
    }

    if (reportProgress) {
        reportFinishedRows();
        if (progressBar) progressBar->setPosition(0);
        if (progressLabel) progressLabel->setLabelText("Progress");
    }
}
