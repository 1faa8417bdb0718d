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
    packetsAllowed = true;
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

bool RayCaster::marchStart(const Vector4& origin, const Vector4& direction, Vector3& entry,
                           float& length) const {
    Vector3 exit;
    if (!volume->clipRay(origin.x, origin.y, origin.z, direction.x, direction.y, direction.z, entry,
                         exit)) {
        return false;
    }
    const float ex = exit.x - entry.x, ey = exit.y - entry.y, ez = exit.z - entry.z;
    length = std::sqrt(ex * ex + ey * ey + ez * ez);
    // A step too small to shorten the remaining length in float arithmetic would never end the
    // march; such a ray takes no samples.
    if (!(length - stepSize < length)) length = 0.0f;
    return true;
}

template <int Mode, bool Trilinear, bool Light, bool Skip>
PixelRGBA RayCaster::castRay(const Vector4& origin, const Vector4& direction,
                             uint64_t& samples) const {
    Vector3 entry;
    float length;
    if (!marchStart(origin, direction, entry, length)) return kMissed;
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
        const Vector3 g = volumeData.gradientAt<Trilinear>(px, py, pz);
        const float sigma = std::fabs(d.x * g.x + d.y * g.y + d.z * g.z);
        const TransferEntry& e = volumeData.entry(v);
        if constexpr (Light) {
            const double highlight = 255.0 * power8(sigma);
            return {std::min(int(float(e.red) * sigma + highlight), 255),
                    std::min(int(float(e.green) * sigma + highlight), 255),
                    std::min(int(float(e.blue) * sigma + highlight), 255), e.alpha};
        } else {
            return {int(float(e.red) * sigma), int(float(e.green) * sigma),
                    int(float(e.blue) * sigma), e.alpha};
        }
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
    return dispatchFilterLight(trilinear, useLight, [&](auto t, auto l) {
        return castRay<1, decltype(t)::value, decltype(l)::value, false>(origin, direction,
                                                                         samples);
    });
}

PixelRGBA RayCaster::castMaxIntensity(const Vector4& origin, const Vector4& direction) const {
    uint64_t samples = 0;
    return dispatchFilterLight(trilinear, useLight, [&](auto t, auto l) {
        return castRay<2, decltype(t)::value, decltype(l)::value, false>(origin, direction,
                                                                         samples);
    });
}

PixelRGBA RayCaster::castComposite(const Vector4& origin, const Vector4& direction) const {
    uint64_t samples = 0;
    return dispatchFilterLight(trilinear, useLight, [&](auto t, auto l) {
        return castRay<3, decltype(t)::value, decltype(l)::value, false>(origin, direction,
                                                                         samples);
    });
}

template <int Mode, bool Trilinear, bool Light, bool Skip>
uint64_t RayCaster::castRow(int row, Vector4 p, const Vector4& stepX, const Vector4& direction) {
    uint8_t* out = image.get() + size_t(row) * size_t(imageWidth) * 4;
    uint64_t samples = 0;
    for (int i = 0; i < imageWidth; ++i) {
        const PixelRGBA pixel = castRay<Mode, Trilinear, Light, Skip>(p, direction, samples);
        out[0] = uint8_t(pixel.red);
        out[1] = uint8_t(pixel.green);
        out[2] = uint8_t(pixel.blue);
        out[3] = uint8_t(pixel.alpha);
        out += 4;
        p = p + stepX;
    }
    return samples;
}

template <int Mode, bool Skip>
constexpr std::array<RayCaster::RowCaster, 4> RayCaster::rowCastersOf() {
    return {
        &RayCaster::castRow<Mode, false, false, Skip>, &RayCaster::castRow<Mode, false, true, Skip>,
        &RayCaster::castRow<Mode, true, false, Skip>, &RayCaster::castRow<Mode, true, true, Skip>};
}

bool RayCaster::packetsAvailable() {
    return __builtin_cpu_supports("avx2") != 0;
}

namespace {

// Eight voxel pairs (v[i], v[i + 1]) as 32-bit lanes.
__attribute__((target("avx2"), always_inline)) inline void voxelPairs(const int16_t* samples,
                                                                      const __m256i& index,
                                                                      __m256i& first,
                                                                      __m256i& second) {
    const __m256i both = _mm256_i32gather_epi32(reinterpret_cast<const int*>(samples), index, 2);
    first = _mm256_srai_epi32(_mm256_slli_epi32(both, 16), 16);
    second = _mm256_srai_epi32(both, 16);
}

// float(high) * fx + float(low) * gx on eight lanes, as the scalar blend along x.
__attribute__((target("avx2"), always_inline)) inline __m256 blendAlongX(const __m256i& low,
                                                                         const __m256i& high,
                                                                         const __m256& fx,
                                                                         const __m256& gx) {
    return _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(high), fx),
                         _mm256_mul_ps(_mm256_cvtepi32_ps(low), gx));
}

// The fractions of eight positions within their cells and the complements (1 - f).
struct CellWeights {
    __m256 fx, fy, fz, gx, gy, gz;
};

__attribute__((target("avx2"), always_inline)) inline CellWeights cellWeights(__m256 px, __m256 py,
                                                                              __m256 pz, __m256i ix,
                                                                              __m256i iy,
                                                                              __m256i iz) {
    const __m256 one = _mm256_set1_ps(1.0f);
    CellWeights w;
    w.fx = _mm256_sub_ps(px, _mm256_cvtepi32_ps(ix));
    w.fy = _mm256_sub_ps(py, _mm256_cvtepi32_ps(iy));
    w.fz = _mm256_sub_ps(pz, _mm256_cvtepi32_ps(iz));
    w.gx = _mm256_sub_ps(one, w.fx);
    w.gy = _mm256_sub_ps(one, w.fy);
    w.gz = _mm256_sub_ps(one, w.fz);
    return w;
}

// The scalar trilinear density on eight lanes: the blends along x, y and z in its order, then
// int16_t(int(r)) (truncation toward zero, the low 16 bits).
__attribute__((target("avx2"), always_inline)) inline __m256i densityOfCell(
    const __m256i& v0, const __m256i& v1, const __m256i& v2, const __m256i& v3, const __m256i& v4,
    const __m256i& v5, const __m256i& v6, const __m256i& v7, const CellWeights& w) {
    const __m256 c00 = blendAlongX(v0, v1, w.fx, w.gx), c10 = blendAlongX(v2, v3, w.fx, w.gx),
                 c01 = blendAlongX(v4, v5, w.fx, w.gx), c11 = blendAlongX(v6, v7, w.fx, w.gx);
    const __m256 c0 = _mm256_add_ps(_mm256_mul_ps(c10, w.fy), _mm256_mul_ps(c00, w.gy));
    const __m256 c1 = _mm256_add_ps(_mm256_mul_ps(c11, w.fy), _mm256_mul_ps(c01, w.gy));
    const __m256 r = _mm256_add_ps(_mm256_mul_ps(c0, w.gz), _mm256_mul_ps(c1, w.fz));
    return _mm256_srai_epi32(_mm256_slli_epi32(_mm256_cvttps_epi32(r), 16), 16);
}

// Vector3::normalized on eight lanes: in double precision four lanes at a time, the same
// operations in the same order (sum of squares, square root, reciprocal, products, rounding to
// float; zero for a length not above 0).
__attribute__((target("avx2"), always_inline)) inline void normalizedHalf(__m256d x, __m256d y,
                                                                          __m256d z, __m128& rx,
                                                                          __m128& ry, __m128& rz) {
    const __m256d squares =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)), _mm256_mul_pd(z, z));
    const __m256d length = _mm256_sqrt_pd(squares);
    const __m256d positive = _mm256_cmp_pd(length, _mm256_setzero_pd(), _CMP_GT_OQ);
    const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), length);
    rx = _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(x, inv), positive));
    ry = _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(y, inv), positive));
    rz = _mm256_cvtpd_ps(_mm256_and_pd(_mm256_mul_pd(z, inv), positive));
}

struct Vec8 {
    __m256 x, y, z;
};

__attribute__((target("avx2"), always_inline)) inline Vec8 normalized8(const Vec8& v) {
    __m128 lx, ly, lz, hx, hy, hz;
    normalizedHalf(_mm256_cvtps_pd(_mm256_castps256_ps128(v.x)),
                   _mm256_cvtps_pd(_mm256_castps256_ps128(v.y)),
                   _mm256_cvtps_pd(_mm256_castps256_ps128(v.z)), lx, ly, lz);
    normalizedHalf(_mm256_cvtps_pd(_mm256_extractf128_ps(v.x, 1)),
                   _mm256_cvtps_pd(_mm256_extractf128_ps(v.y, 1)),
                   _mm256_cvtps_pd(_mm256_extractf128_ps(v.z, 1)), hx, hy, hz);
    return {_mm256_set_m128(hx, lx), _mm256_set_m128(hy, ly), _mm256_set_m128(hz, lz)};
}

// a * fa + b * fb per component, as Vector3's operators form it.
__attribute__((target("avx2"), always_inline)) inline Vec8 blend8(const Vec8& a, __m256 fa,
                                                                  const Vec8& b, __m256 fb) {
    return {_mm256_add_ps(_mm256_mul_ps(a.x, fa), _mm256_mul_ps(b.x, fb)),
            _mm256_add_ps(_mm256_mul_ps(a.y, fa), _mm256_mul_ps(b.y, fb)),
            _mm256_add_ps(_mm256_mul_ps(a.z, fa), _mm256_mul_ps(b.z, fb))};
}

// The lit composite term (entry + highlight) * w of one half of the lanes, in double precision.
__attribute__((target("avx2"), always_inline)) inline __m256d litTerm(__m256i colour, int half,
                                                                      __m256d highlight,
                                                                      __m256d w) {
    const __m128i part =
        half == 0 ? _mm256_castsi256_si128(colour) : _mm256_extracti128_si256(colour, 1);
    return _mm256_mul_pd(_mm256_add_pd(_mm256_cvtepi32_pd(part), highlight), w);
}

// The lanes whose position lies in their box [low, high) on every axis.
__attribute__((target("avx2"), always_inline)) inline __m256 insideBoxes(__m256 px, __m256 py,
                                                                         __m256 pz, __m256 lowX,
                                                                         __m256 lowY, __m256 lowZ,
                                                                         __m256 highX, __m256 highY,
                                                                         __m256 highZ) {
    return _mm256_and_ps(
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(px, lowX, _CMP_GE_OQ),
                                    _mm256_cmp_ps(px, highX, _CMP_LT_OQ)),
                      _mm256_and_ps(_mm256_cmp_ps(py, lowY, _CMP_GE_OQ),
                                    _mm256_cmp_ps(py, highY, _CMP_LT_OQ))),
        _mm256_and_ps(_mm256_cmp_ps(pz, lowZ, _CMP_GE_OQ), _mm256_cmp_ps(pz, highZ, _CMP_LT_OQ)));
}

// The stored gradients of eight voxels and of their neighbours along x (six consecutive floats
// from float index first3 on): three 64-bit gathers per half of the lanes, taken in the order
// 0, 1, 4, 5 | 2, 3, 6, 7 so that the even/odd shuffles give the lanes in order.
__attribute__((target("avx2"), always_inline)) inline void gradientPairs8(const float* gradients,
                                                                          __m256i first3,
                                                                          Vec8& first,
                                                                          Vec8& second) {
    const __m256i order =
        _mm256_permutevar8x32_epi32(first3, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const __m128i low = _mm256_castsi256_si128(order), high = _mm256_extracti128_si256(order, 1);
    const auto* g = reinterpret_cast<const long long*>(gradients);
    const auto* g2 = reinterpret_cast<const long long*>(gradients + 2);
    const auto* g4 = reinterpret_cast<const long long*>(gradients + 4);
    const __m256 aLow = _mm256_castsi256_ps(_mm256_i32gather_epi64(g, low, 4));
    const __m256 aHigh = _mm256_castsi256_ps(_mm256_i32gather_epi64(g, high, 4));
    const __m256 bLow = _mm256_castsi256_ps(_mm256_i32gather_epi64(g2, low, 4));
    const __m256 bHigh = _mm256_castsi256_ps(_mm256_i32gather_epi64(g2, high, 4));
    const __m256 cLow = _mm256_castsi256_ps(_mm256_i32gather_epi64(g4, low, 4));
    const __m256 cHigh = _mm256_castsi256_ps(_mm256_i32gather_epi64(g4, high, 4));
    first.x = _mm256_shuffle_ps(aLow, aHigh, 0x88);
    first.y = _mm256_shuffle_ps(aLow, aHigh, 0xDD);
    first.z = _mm256_shuffle_ps(bLow, bHigh, 0x88);
    second.x = _mm256_shuffle_ps(bLow, bHigh, 0xDD);
    second.y = _mm256_shuffle_ps(cLow, cHigh, 0x88);
    second.z = _mm256_shuffle_ps(cLow, cHigh, 0xDD);
}

// Composite samples whose shading is still to be done, in the order the rays took them: the
// position, the ray's transparency before the sample, its packed table entry and its lane. The
// gradient and shading of a sample do not decide how its ray goes on (the transparency does, and
// it needs only the opacity), so the march queues them and shades them eight at a time, whichever
// rays they came from; the colour sums then take the shaded terms in each ray's order.
struct ShadeQueue {
    static constexpr int kCapacity = 128;
    alignas(32) float x[kCapacity + 8];
    alignas(32) float y[kCapacity + 8];
    alignas(32) float z[kCapacity + 8];
    alignas(32) float transparency[kCapacity + 8];
    alignas(32) int32_t entry[kCapacity + 8];
    alignas(32) int32_t lane[kCapacity + 8];
    int size = 0;
    // The colour sums of the packet's eight rays; slot 8 takes the padding of a last part batch.
    float red[9], green[9], blue[9];
};

// For each 8-bit lane mask, the lanes it selects, packed to the front (as bytes).
constexpr std::array<uint64_t, 256> makeLeftPacks() {
    std::array<uint64_t, 256> packs{};
    for (int mask = 0; mask < 256; ++mask) {
        uint64_t pack = 0;
        int n = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if ((mask >> lane & 1) != 0) pack |= uint64_t(lane) << (8 * n++);
        }
        packs[size_t(mask)] = pack;
    }
    return packs;
}
constexpr std::array<uint64_t, 256> kLeftPacks = makeLeftPacks();

// Appends the lanes of mask (as from movemask) to the queue.
__attribute__((target("avx2"), always_inline)) inline void enqueueShading(
    ShadeQueue& q, int mask, __m256 px, __m256 py, __m256 pz, __m256 transparency, __m256i entry) {
    const __m256i pack = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(kLeftPacks[size_t(mask)])));
    const int n = q.size;
    _mm256_storeu_ps(q.x + n, _mm256_permutevar8x32_ps(px, pack));
    _mm256_storeu_ps(q.y + n, _mm256_permutevar8x32_ps(py, pack));
    _mm256_storeu_ps(q.z + n, _mm256_permutevar8x32_ps(pz, pack));
    _mm256_storeu_ps(q.transparency + n, _mm256_permutevar8x32_ps(transparency, pack));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.entry + n),
                        _mm256_permutevar8x32_epi32(entry, pack));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.lane + n), pack);
    q.size = n + __builtin_popcount(unsigned(mask));
}

// What the shading of queued samples needs of the volume and the ray direction.
struct ShadeContext {
    const float* gradients;
    __m256i strideY3, strideZ3;
    __m256 dx, dy, dz;
};

// Shades the queued samples [0, count) (count a multiple of eight) exactly as the scalar loop
// does each: trilinear gradient, sigma = |d . n|, w = alpha sigma transparency, and adds each
// sample's colour term to its ray's sums in queue order.
template <bool Light>
__attribute__((target("avx2"))) void shadeQueued(ShadeQueue& q, int count, const ShadeContext& c) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    for (int i = 0; i < count; i += 8) {
        const __m256 px = _mm256_load_ps(q.x + i), py = _mm256_load_ps(q.y + i),
                     pz = _mm256_load_ps(q.z + i);
        const __m256i ix = _mm256_cvttps_epi32(px), iy = _mm256_cvttps_epi32(py),
                      iz = _mm256_cvttps_epi32(pz);
        const CellWeights cw = cellWeights(px, py, pz, ix, iy, iz);
        // Three floats per voxel.
        const __m256i base =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(ix, _mm256_add_epi32(ix, ix)),
                                              _mm256_mullo_epi32(iy, c.strideY3)),
                             _mm256_mullo_epi32(iz, c.strideZ3));
        Vec8 g000, g100, g010, g110, g001, g101, g011, g111;
        gradientPairs8(c.gradients, base, g000, g100);
        const __m256i baseY = _mm256_add_epi32(base, c.strideY3);
        gradientPairs8(c.gradients, baseY, g010, g110);
        const __m256i baseZ = _mm256_add_epi32(base, c.strideZ3);
        gradientPairs8(c.gradients, baseZ, g001, g101);
        gradientPairs8(c.gradients, _mm256_add_epi32(baseY, c.strideZ3), g011, g111);
        const Vec8 n00 = normalized8(blend8(g100, cw.fx, g000, cw.gx));
        const Vec8 n10 = normalized8(blend8(g110, cw.fx, g010, cw.gx));
        const Vec8 n01 = normalized8(blend8(g101, cw.fx, g001, cw.gx));
        const Vec8 n11 = normalized8(blend8(g111, cw.fx, g011, cw.gx));
        const Vec8 n0 = normalized8(blend8(n10, cw.fy, n00, cw.gy));
        const Vec8 n1 = normalized8(blend8(n11, cw.fy, n01, cw.gy));
        const Vec8 n = normalized8(blend8(n1, cw.fz, n0, cw.gz));
        const __m256 sigma = _mm256_and_ps(
            absMask,
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c.dx, n.x), _mm256_mul_ps(c.dy, n.y)),
                          _mm256_mul_ps(c.dz, n.z)));
        const __m256i entry = _mm256_load_si256(reinterpret_cast<const __m256i*>(q.entry + i));
        const __m256 alpha =
            _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(entry, 24)), _mm256_set1_ps(255.0f));
        const __m256 w =
            _mm256_mul_ps(_mm256_mul_ps(alpha, sigma), _mm256_load_ps(q.transparency + i));
        const __m256i redI = _mm256_and_si256(entry, lowByte);
        const __m256i greenI = _mm256_and_si256(_mm256_srli_epi32(entry, 8), lowByte);
        const __m256i blueI = _mm256_and_si256(_mm256_srli_epi32(entry, 16), lowByte);
        const int32_t* lanes = q.lane + i;
        if constexpr (Light) {
            // colour = float(colour + (entry + 255 sigma^16) w), the term in double precision.
            alignas(32) double r[8], g[8], b[8];
            for (int half = 0; half < 2; ++half) {
                const __m128 sigmaHalf =
                    half == 0 ? _mm256_castps256_ps128(sigma) : _mm256_extractf128_ps(sigma, 1);
                const __m128 wHalf =
                    half == 0 ? _mm256_castps256_ps128(w) : _mm256_extractf128_ps(w, 1);
                const __m256d s1 = _mm256_cvtps_pd(sigmaHalf);
                const __m256d s2 = _mm256_mul_pd(s1, s1);
                const __m256d s4 = _mm256_mul_pd(s2, s2);
                const __m256d s8 = _mm256_mul_pd(s4, s4);
                const __m256d highlight =
                    _mm256_mul_pd(_mm256_set1_pd(255.0), _mm256_mul_pd(s8, s8));
                const __m256d wd = _mm256_cvtps_pd(wHalf);
                _mm256_store_pd(r + 4 * half, litTerm(redI, half, highlight, wd));
                _mm256_store_pd(g + 4 * half, litTerm(greenI, half, highlight, wd));
                _mm256_store_pd(b + 4 * half, litTerm(blueI, half, highlight, wd));
            }
            for (int k = 0; k < 8; ++k) {
                const int lane = lanes[k];
                q.red[lane] = float(double(q.red[lane]) + r[k]);
                q.green[lane] = float(double(q.green[lane]) + g[k]);
                q.blue[lane] = float(double(q.blue[lane]) + b[k]);
            }
        } else {
            alignas(32) float r[8], g[8], b[8];
            _mm256_store_ps(r, _mm256_mul_ps(_mm256_cvtepi32_ps(redI), w));
            _mm256_store_ps(g, _mm256_mul_ps(_mm256_cvtepi32_ps(greenI), w));
            _mm256_store_ps(b, _mm256_mul_ps(_mm256_cvtepi32_ps(blueI), w));
            for (int k = 0; k < 8; ++k) {
                const int lane = lanes[k];
                q.red[lane] = q.red[lane] + r[k];
                q.green[lane] = q.green[lane] + g[k];
                q.blue[lane] = q.blue[lane] + b[k];
            }
        }
    }
}

// Shades every queued sample: full batches of eight, then the rest padded with copies of the
// first queued position (whose cell is known to exist), added to the spare slot 8.
template <bool Light>
__attribute__((target("avx2"))) void shadeAll(ShadeQueue& q, const ShadeContext& c) {
    const int n = q.size;
    if (n == 0) return;
    const int padded = (n + 7) & ~7;
    for (int i = n; i < padded; ++i) {
        q.x[i] = q.x[0];
        q.y[i] = q.y[0];
        q.z[i] = q.z[0];
        q.transparency[i] = 0.0f;
        q.entry[i] = 0;
        q.lane[i] = 8;
    }
    shadeQueued<Light>(q, padded, c);
    q.size = 0;
}

// Shades the full batches of a nearly full queue and keeps the rest at its front.
template <bool Light>
__attribute__((target("avx2"))) void shadeFullBatches(ShadeQueue& q, const ShadeContext& c) {
    const int full = q.size & ~7;
    shadeQueued<Light>(q, full, c);
    const int rest = q.size - full;
    for (int i = 0; i < rest; ++i) {
        q.x[i] = q.x[full + i];
        q.y[i] = q.y[full + i];
        q.z[i] = q.z[full + i];
        q.transparency[i] = q.transparency[full + i];
        q.entry[i] = q.entry[full + i];
        q.lane[i] = q.lane[full + i];
    }
    q.size = rest;
}

}  // namespace

// Eight rays side by side, each lane performing exactly its ray's scalar operations (no fused
// multiply-add: the target has none): the same additions of the march, the same brick tests
// and leaps, the same trilinear blend and truncation. A lane inside a brick that cannot change
// its pixel only advances, as the scalar leap does; a lane in a brick it must sample samples.
// A lane tests a brick once, when it enters it (again when its maximum-intensity limit rises).
template <int Mode, bool Light>
__attribute__((target("avx2"))) uint64_t RayCaster::castRowPackets(int row, Vector4 p,
                                                                   const Vector4& stepX,
                                                                   const Vector4& direction) {
    uint8_t* out = image.get() + size_t(row) * size_t(imageWidth) * 4;
    const Sampler s(*volume);
    const Vector4 d = direction.normalized();
    const float step = stepSize;
    const float sx = d.x * step, sy = d.y * step, sz = d.z * step;
    const __m256 vsx = _mm256_set1_ps(sx), vsy = _mm256_set1_ps(sy), vsz = _mm256_set1_ps(sz);
    const __m256 vstep = _mm256_set1_ps(step), zero = _mm256_setzero_ps(),
                 one = _mm256_set1_ps(1.0f), minusOne = _mm256_set1_ps(-1.0f);
    const __m256 cellX = _mm256_set1_ps(s.cellLimitX), cellY = _mm256_set1_ps(s.cellLimitY),
                 cellZ = _mm256_set1_ps(s.cellLimitZ);
    const __m256i strideY = _mm256_set1_epi32(int(s.strideY)),
                  strideZ = _mm256_set1_epi32(int(s.strideZ));
    const __m256i strideYZ = _mm256_add_epi32(strideY, strideZ);
    const __m256i maxDensity = _mm256_set1_epi32(kMaxDensity);
    // Composite: a ray ends once its transparency is at most 0.01 (compared in double precision;
    // the largest float not above 0.01 gives the same test in single precision).
    float opaqueLimit = 0.01f;
    if (double(opaqueLimit) > 0.01) opaqueLimit = std::nextafter(opaqueLimit, 0.0f);
    const __m256 vOpaqueLimit = _mm256_set1_ps(opaqueLimit);
    const __m256 dx = _mm256_set1_ps(d.x), dy = _mm256_set1_ps(d.y), dz = _mm256_set1_ps(d.z);
    const __m256i three = _mm256_set1_epi32(3);
    const __m256 gridX = _mm256_set1_ps(grid.limitAlongX()),
                 gridY = _mm256_set1_ps(grid.limitAlongY()),
                 gridZ = _mm256_set1_ps(grid.limitAlongZ());
    const __m256 brickSide = _mm256_set1_ps(float(1 << EmptySpaceGrid::kShift));
    const __m256i bricksX = _mm256_set1_epi32(grid.bricksAlongX()),
                  bricksY = _mm256_set1_epi32(grid.bricksAlongY());
    const __m256i visibleBit = _mm256_set1_epi32(EmptySpaceGrid::kVisibleBit);
    const int* brickWords = grid.words();
    const int* table = reinterpret_cast<const int*>(packedTable.data());
    ShadeQueue queue;
    const ShadeContext shading{
        s.gradients, _mm256_mullo_epi32(strideY, three), _mm256_mullo_epi32(strideZ, three), dx, dy,
        dz};
    uint64_t samples = 0;
    for (int i0 = 0; i0 < imageWidth; i0 += 8) {
        const int lanes = std::min(8, imageWidth - i0);
        alignas(32) float x[8] = {}, y[8] = {}, z[8] = {}, length[8] = {};
        bool missed[8];
        for (int lane = 0; lane < 8; ++lane) {
            missed[lane] = true;
            if (lane >= lanes) continue;
            Vector3 entry;
            float len = 0.0f;
            if (marchStart(p, direction, entry, len)) {
                missed[lane] = false;
                x[lane] = entry.x;
                y[lane] = entry.y;
                z[lane] = entry.z;
                length[lane] = len;
            }
            p = p + stepX;
        }
        __m256 px = _mm256_load_ps(x), py = _mm256_load_ps(y), pz = _mm256_load_ps(z);
        __m256 left = _mm256_load_ps(length);
        __m256i maximum = _mm256_setzero_si256();
        __m256i limit = _mm256_set1_epi32(Mode == 2 ? maxLimit[0] : 0);
        __m256 transparency = one;
        for (int lane = 0; lane < 9; ++lane) {
            queue.red[lane] = 0.0f;
            queue.green[lane] = 0.0f;
            queue.blue[lane] = 0.0f;
        }
        // The box of the brick each lane is in, as its last brick test found it (empty: none).
        __m256 lowX = one, lowY = one, lowZ = one;
        __m256 highX = zero, highY = zero, highZ = zero;
        // Lanes whose box is a brick that cannot change their pixel (the others sample in it).
        __m256 skipLanes = zero;
        __m256i count = _mm256_setzero_si256();
        for (;;) {
            __m256 active = _mm256_cmp_ps(left, zero, _CMP_GT_OQ);
            if constexpr (Mode == 3) {
                active =
                    _mm256_and_ps(active, _mm256_cmp_ps(transparency, vOpaqueLimit, _CMP_GT_OQ));
            }
            const int activeBits = _mm256_movemask_ps(active);
            if (activeBits == 0) break;
            count = _mm256_sub_epi32(count, _mm256_castps_si256(active));
            const __m256 inBox = insideBoxes(px, py, pz, lowX, lowY, lowZ, highX, highY, highZ);
            const __m256 lookUp = _mm256_andnot_ps(inBox, active);
            if (_mm256_movemask_ps(lookUp) != 0) {
                // Lanes outside their box: the brick test of the scalar loop (brickAt, then the
                // brick's verdict and box), on all lanes at once.
                const __m256 inGrid = _mm256_and_ps(
                    _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(px, zero, _CMP_GE_OQ),
                                                _mm256_cmp_ps(py, zero, _CMP_GE_OQ)),
                                  _mm256_and_ps(_mm256_cmp_ps(pz, zero, _CMP_GE_OQ),
                                                _mm256_cmp_ps(px, gridX, _CMP_LT_OQ))),
                    _mm256_and_ps(_mm256_cmp_ps(py, gridY, _CMP_LT_OQ),
                                  _mm256_cmp_ps(pz, gridZ, _CMP_LT_OQ)));
                const __m256i found = _mm256_castps_si256(inGrid);
                const __m256i bx = _mm256_and_si256(
                    found, _mm256_srai_epi32(_mm256_cvttps_epi32(px), EmptySpaceGrid::kShift));
                const __m256i by = _mm256_and_si256(
                    found, _mm256_srai_epi32(_mm256_cvttps_epi32(py), EmptySpaceGrid::kShift));
                const __m256i bz = _mm256_and_si256(
                    found, _mm256_srai_epi32(_mm256_cvttps_epi32(pz), EmptySpaceGrid::kShift));
                const __m256i brick = _mm256_add_epi32(
                    bx, _mm256_mullo_epi32(bricksX,
                                           _mm256_add_epi32(by, _mm256_mullo_epi32(bricksY, bz))));
                const __m256i word = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), brickWords,
                                                                 brick, found, 4);
                __m256i skippable;
                if constexpr (Mode == 2) {
                    const __m256i brickMax = _mm256_srai_epi32(_mm256_slli_epi32(word, 16), 16);
                    skippable = _mm256_andnot_si256(_mm256_cmpgt_epi32(brickMax, limit), found);
                } else {
                    skippable = _mm256_and_si256(
                        found, _mm256_cmpeq_epi32(_mm256_and_si256(word, visibleBit),
                                                  _mm256_setzero_si256()));
                }
                // The box: [8b, min(8b + 8, limit)) per axis; empty outside the grid.
                const __m256 boxX =
                    _mm256_cvtepi32_ps(_mm256_slli_epi32(bx, EmptySpaceGrid::kShift));
                const __m256 boxY =
                    _mm256_cvtepi32_ps(_mm256_slli_epi32(by, EmptySpaceGrid::kShift));
                const __m256 boxZ =
                    _mm256_cvtepi32_ps(_mm256_slli_epi32(bz, EmptySpaceGrid::kShift));
                const __m256 newLowX = _mm256_blendv_ps(one, boxX, inGrid);
                const __m256 newLowY = _mm256_blendv_ps(one, boxY, inGrid);
                const __m256 newLowZ = _mm256_blendv_ps(one, boxZ, inGrid);
                const __m256 newHighX =
                    _mm256_and_ps(inGrid, _mm256_min_ps(_mm256_add_ps(boxX, brickSide), gridX));
                const __m256 newHighY =
                    _mm256_and_ps(inGrid, _mm256_min_ps(_mm256_add_ps(boxY, brickSide), gridY));
                const __m256 newHighZ =
                    _mm256_and_ps(inGrid, _mm256_min_ps(_mm256_add_ps(boxZ, brickSide), gridZ));
                lowX = _mm256_blendv_ps(lowX, newLowX, lookUp);
                lowY = _mm256_blendv_ps(lowY, newLowY, lookUp);
                lowZ = _mm256_blendv_ps(lowZ, newLowZ, lookUp);
                highX = _mm256_blendv_ps(highX, newHighX, lookUp);
                highY = _mm256_blendv_ps(highY, newHighY, lookUp);
                highZ = _mm256_blendv_ps(highZ, newHighZ, lookUp);
                skipLanes = _mm256_blendv_ps(skipLanes, _mm256_castsi256_ps(skippable), lookUp);
            }
            const __m256 samplingLanes = _mm256_andnot_ps(skipLanes, active);
            if (_mm256_movemask_ps(samplingLanes) == 0) {
                // Every active lane is in a brick it leaps over: only the march's additions,
                // counted, until a lane ends or leaves its brick; that position is then taken
                // from the top. Nothing else of a lane changes meanwhile.
                const __m256 going = Mode == 3
                                         ? _mm256_cmp_ps(transparency, vOpaqueLimit, _CMP_GT_OQ)
                                         : _mm256_castsi256_ps(_mm256_set1_epi32(-1));
                int steps = 0;
                for (;;) {
                    left = _mm256_sub_ps(left, vstep);
                    px = _mm256_add_ps(px, vsx);
                    py = _mm256_add_ps(py, vsy);
                    pz = _mm256_add_ps(pz, vsz);
                    const __m256 next = _mm256_and_ps(_mm256_cmp_ps(left, zero, _CMP_GT_OQ), going);
                    const __m256 inside =
                        insideBoxes(px, py, pz, lowX, lowY, lowZ, highX, highY, highZ);
                    if (_mm256_movemask_ps(next) != activeBits ||
                        _mm256_movemask_ps(_mm256_andnot_ps(inside, next)) != 0) {
                        break;
                    }
                    ++steps;
                }
                count = _mm256_add_epi32(
                    count, _mm256_and_si256(_mm256_castps_si256(active), _mm256_set1_epi32(steps)));
                continue;
            }
            {
                // The sample of the scalar loop (densityTrilinearAbove or densityTrilinear).
                const __m256i sampling = _mm256_castps_si256(samplingLanes);
                const __m256 inRange = _mm256_and_ps(
                    _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(px, minusOne, _CMP_GT_OQ),
                                                _mm256_cmp_ps(px, cellX, _CMP_LT_OQ)),
                                  _mm256_and_ps(_mm256_cmp_ps(py, minusOne, _CMP_GT_OQ),
                                                _mm256_cmp_ps(py, cellY, _CMP_LT_OQ))),
                    _mm256_and_ps(_mm256_cmp_ps(pz, minusOne, _CMP_GT_OQ),
                                  _mm256_cmp_ps(pz, cellZ, _CMP_LT_OQ)));
                const __m256i take = _mm256_and_si256(sampling, _mm256_castps_si256(inRange));
                if (!_mm256_testz_si256(take, take)) {
                    const __m256i ix = _mm256_cvttps_epi32(px), iy = _mm256_cvttps_epi32(py),
                                  iz = _mm256_cvttps_epi32(pz);
                    const __m256i index = _mm256_and_si256(
                        take,
                        _mm256_add_epi32(ix, _mm256_add_epi32(_mm256_mullo_epi32(iy, strideY),
                                                              _mm256_mullo_epi32(iz, strideZ))));
                    __m256i v0, v1, v2, v3, v4, v5, v6, v7;
                    voxelPairs(s.samples, index, v0, v1);
                    voxelPairs(s.samples, _mm256_add_epi32(index, strideY), v2, v3);
                    voxelPairs(s.samples, _mm256_add_epi32(index, strideZ), v4, v5);
                    voxelPairs(s.samples, _mm256_add_epi32(index, strideYZ), v6, v7);
                    if constexpr (Mode == 2) {
                        const __m256i m = _mm256_max_epi32(
                            _mm256_max_epi32(_mm256_max_epi32(v0, v1), _mm256_max_epi32(v2, v3)),
                            _mm256_max_epi32(_mm256_max_epi32(v4, v5), _mm256_max_epi32(v6, v7)));
                        const __m256i above = _mm256_and_si256(take, _mm256_cmpgt_epi32(m, limit));
                        if (!_mm256_testz_si256(above, above)) {
                            const __m256i v = densityOfCell(v0, v1, v2, v3, v4, v5, v6, v7,
                                                            cellWeights(px, py, pz, ix, iy, iz));
                            const __m256i update = _mm256_and_si256(
                                above,
                                _mm256_and_si256(
                                    _mm256_cmpgt_epi32(v, maximum),
                                    _mm256_xor_si256(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(-1)),
                                                     _mm256_set1_epi32(-1))));
                            if (!_mm256_testz_si256(update, update)) {
                                maximum = _mm256_blendv_epi8(maximum, v, update);
                                const __m256i newLimit = _mm256_i32gather_epi32(
                                    maxLimit.data(), _mm256_min_epi32(maximum, maxDensity), 4);
                                limit = _mm256_blendv_epi8(limit, newLimit, update);
                                // A new limit may turn the lane's brick skippable: test again.
                                const __m256 renew = _mm256_castsi256_ps(update);
                                lowX = _mm256_blendv_ps(lowX, one, renew);
                                highX = _mm256_blendv_ps(highX, zero, renew);
                            }
                        }
                    } else {
                        const CellWeights cw = cellWeights(px, py, pz, ix, iy, iz);
                        const __m256i v = densityOfCell(v0, v1, v2, v3, v4, v5, v6, v7, cw);
                        // entry(v): the table slot of v clamped to 0..4095.
                        const __m256i slot =
                            _mm256_and_si256(take, _mm256_max_epi32(_mm256_min_epi32(v, maxDensity),
                                                                    _mm256_setzero_si256()));
                        const __m256i entry = _mm256_i32gather_epi32(table, slot, 4);
                        const __m256i alphaI = _mm256_srli_epi32(entry, 24);
                        const __m256i notMinusOne = _mm256_xor_si256(
                            _mm256_cmpeq_epi32(v, _mm256_set1_epi32(-1)), _mm256_set1_epi32(-1));
                        const __m256i notZero =
                            _mm256_xor_si256(_mm256_cmpeq_epi32(alphaI, _mm256_setzero_si256()),
                                             _mm256_set1_epi32(-1));
                        const __m256i shade =
                            _mm256_and_si256(take, _mm256_and_si256(notMinusOne, notZero));
                        const int shadeBits = _mm256_movemask_ps(_mm256_castsi256_ps(shade));
                        if (shadeBits != 0) {
                            // Shaded later, in queue order; the transparency goes on now.
                            enqueueShading(queue, shadeBits, px, py, pz, transparency, entry);
                            if (queue.size >= ShadeQueue::kCapacity) {
                                shadeFullBatches<Light>(queue, shading);
                            }
                            const __m256 alpha =
                                _mm256_div_ps(_mm256_cvtepi32_ps(alphaI), _mm256_set1_ps(255.0f));
                            transparency = _mm256_blendv_ps(
                                transparency,
                                _mm256_mul_ps(transparency, _mm256_sub_ps(one, alpha)),
                                _mm256_castsi256_ps(shade));
                        }
                    }
                }
            }
            left = _mm256_sub_ps(left, vstep);
            px = _mm256_add_ps(px, vsx);
            py = _mm256_add_ps(py, vsy);
            pz = _mm256_add_ps(pz, vsz);
        }
        if constexpr (Mode == 3) shadeAll<Light>(queue, shading);
        alignas(32) int32_t maxima[8], counts[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(maxima), maximum);
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), count);
        for (int lane = 0; lane < lanes; ++lane) {
            PixelRGBA pixel = kMissed;
            if (!missed[lane]) {
                samples += uint64_t(counts[lane]);
                if constexpr (Mode == 2) {
                    const TransferEntry& e = s.entry(maxima[lane]);
                    const float f = float(e.alpha) * (1.0f / 255.0f);
                    pixel = {int(float(e.red) * f), int(float(e.green) * f), int(float(e.blue) * f),
                             e.alpha};
                } else {
                    // The remaining transparency shows the black background: it adds nothing.
                    pixel = {int(std::min(queue.red[lane], 255.0f)),
                             int(std::min(queue.green[lane], 255.0f)),
                             int(std::min(queue.blue[lane], 255.0f)), 255};
                }
            }
            out[0] = uint8_t(pixel.red);
            out[1] = uint8_t(pixel.green);
            out[2] = uint8_t(pixel.blue);
            out[3] = uint8_t(pixel.alpha);
            out += 4;
        }
    }
    return samples;
}

void RayCaster::packTable() {
    const TransferEntry* table = volume->getTransferTable();
    packedTableFits = true;
    for (int d = 0; d < kDensityCount; ++d) {
        const TransferEntry& e = table[d];
        const auto byte = [](int32_t v) { return v >= 0 && v <= 255; };
        if (!(byte(e.red) && byte(e.green) && byte(e.blue) && byte(e.alpha))) {
            packedTableFits = false;
            return;
        }
        packedTable[size_t(d)] = uint32_t(e.red) | uint32_t(e.green) << 8 | uint32_t(e.blue) << 16 |
                                 uint32_t(e.alpha) << 24;
    }
}

RayCaster::RowCaster RayCaster::chooseRowCaster(bool skip) const {
    // Eight rays at a time where the index arithmetic (gradient floats included) fits 32-bit
    // lanes.
    const size_t lastIndex =
        volume->voxelCount() + size_t(volume->getDimX()) * size_t(volume->getDimY());
    if (packetsAllowed && skip && trilinear && (mode == 2 || mode == 3) &&
        3 * lastIndex < size_t(1) << 31 && (mode == 2 || packedTableFits) && packetsAvailable()) {
        if (mode == 2) return &RayCaster::castRowPackets<2, false>;
        return useLight ? &RayCaster::castRowPackets<3, true>
                        : &RayCaster::castRowPackets<3, false>;
    }
    const int m = (mode == 2 || mode == 3) ? mode : 1;
    const size_t variant = (trilinear ? 2 : 0) + (useLight ? 1 : 0);
    static constexpr std::array<std::array<RowCaster, 4>, 6> table = {
        rowCastersOf<1, false>(), rowCastersOf<2, false>(), rowCastersOf<3, false>(),
        rowCastersOf<1, true>(),  rowCastersOf<2, true>(),  rowCastersOf<3, true>()};
    return table[size_t(m - 1 + (skip ? 3 : 0))][variant];
}

void RayCaster::generateImage(bool reportProgress) {
    if (volume == nullptr || !volume->isLoaded()) return;
    if (!image) image.reset(new uint8_t[size_t(imageWidth) * size_t(imageHeight) * 4]);
    const int height = imageHeight;

    if (reportProgress) {
        if (progressLabel) progressLabel->setLabelText("Generating image...");
        if (progressBar) progressBar->setRange(0, height - 1);
    }

    Vector4 rowStart, stepX, stepY, direction;
    setupCamera(rowStart, stepX, stepY, direction);
    // Row starts by repeated addition, exactly as a row-by-row loop forms them.
    std::vector<Vector4> rowStarts(static_cast<size_t>(height));
    for (int j = 0; j < height; ++j) {
        rowStarts[size_t(j)] = rowStart;
        rowStart = rowStart + stepY;
    }

    bool skip = skipping == Skipping::Always;
    if (skipping == Skipping::Automatic) {
        // The grid costs about one pass over the voxels; it pays when the frame takes clearly
        // more samples than that (not for previews), and only where a skipped sample saves more
        // than the brick look-up costs: a trilinear sample, or a composite table look-up. A
        // nearest first-hit or maximum-intensity sample is a single voxel load.
        const double m = std::max({volume->getDimX(), volume->getDimY(), volume->getDimZ()});
        const double estimatedSamples = double(imageWidth) * double(height) * m / stepSize;
        skip = (trilinear || mode == 3) && estimatedSamples > 2.0 * double(volume->voxelCount());
    }
    // The frame, grid included, uses only the threads it is given, also more than the machine
    // has cores.
    std::optional<tbb::global_control> allowMoreThreads;
    if (threadCount > tbb::info::default_concurrency()) {
        allowMoreThreads.emplace(tbb::global_control::max_allowed_parallelism, size_t(threadCount));
    }
    tbb::task_arena arena(threadCount > 0 ? threadCount : tbb::task_arena::automatic);
    if (skip) {
        arena.execute([&] { grid.build(*volume, volume->getTransferTable()); });
        if (mode == 2) buildMaxLimits();
        if (mode == 3) packTable();
    }
    const RowCaster castOneRow = chooseRowCaster(skip);
    std::unique_ptr<std::atomic<bool>[]> rowDone(new std::atomic<bool>[size_t(height)]);
    for (int j = 0; j < height; ++j) rowDone[size_t(j)].store(false, std::memory_order_relaxed);
    std::atomic<int> nextRow{0};
    std::atomic<int> finishedRows{0};
    std::atomic<uint64_t> totalSamples{0};
    int reported = 0;
    // Positions go out in row order and only from the calling thread, which owns the widgets.
    auto reportFinishedRows = [&] {
        while (reported < height && rowDone[size_t(reported)].load(std::memory_order_acquire)) {
            if (progressBar) progressBar->setPosition(reported);
            ++reported;
        }
    };
    // Rows are handed out in ascending order, so they finish nearly in order.
    auto castRows = [&] {
        uint64_t samples = 0;
        for (int j = nextRow.fetch_add(1); j < height; j = nextRow.fetch_add(1)) {
            if (rowStartHook) rowStartHook(j);
            samples += (this->*castOneRow)(j, rowStarts[size_t(j)], stepX, direction);
            rowDone[size_t(j)].store(true, std::memory_order_release);
            finishedRows.fetch_add(1, std::memory_order_release);
            finishedRows.notify_one();
        }
        totalSamples.fetch_add(samples, std::memory_order_relaxed);
    };

    const int workers = threadCount > 0 ? threadCount : arena.max_concurrency();
    if (reportProgress) {
        // The calling thread only reports: a repaint of the progress display can take it away
        // for a while (with a software renderer the whole window is composed again), and the
        // rows must not wait for it. The workers cast every row meanwhile.
        std::vector<std::thread> casters;
        try {
            for (int t = 0; t < workers; ++t) casters.emplace_back(castRows);
        } catch (const std::system_error&) {
            // No thread to be had: the calling thread casts what the others leave.
        }
        if (casters.empty()) castRows();
        int seen = 0;
        while (reported < height) {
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

    if (reportProgress) {
        reportFinishedRows();
        if (progressBar) progressBar->setPosition(0);
        if (progressLabel) progressLabel->setLabelText("Progress");
    }
}
