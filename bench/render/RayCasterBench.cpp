// Ray-caster throughput: 512 x 512 frames of a 256^3 head phantom per mode and filter, on one
// thread and on all cores, beside per-core bounds (a loop doing only the eight voxel loads and
// seven interpolations of a trilinear sample at the same sample positions), one ray at a time
// and eight rays at a time in AVX2 registers. BM_Cell runs the cells of a matrix of volume
// sizes, image sizes, steps, modes and filters with the plain march, the brick grid one ray at a
// time and the packets; BM_RangeScan times the bricks' range scan that decides when a frame
// without the ranges at hand scans them (RayCaster::generateImage). BM_Crop compares frames
// cropped to a tenth of the volume with the whole volume's.
//
// The matrix of BM_Cell comes from the environment (comma lists; defaults in brackets):
//   TESSARON_BENCH_VOLUMES  XxYxZ of the phantom   [128x128x128,256x256x256,384x384x300]
//   TESSARON_BENCH_IMAGES   image sides            [256,512]
//   TESSARON_BENCH_STEPS    steps                  [0.5,1.0]
//   TESSARON_BENCH_PATHS    0 plain, 1 grid, 2 packets   [0,1,2]
#include <benchmark/benchmark.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <immintrin.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EmptySpaceGrid.h"
#include "Phantom.h"
#include "RayCaster.h"
#include "VolData.h"

namespace {

constexpr int kVolumeSide = 256;
constexpr int kImageSide = 512;
constexpr float kStep = 0.5f;

// The phantom is written once and loaded through the real loader (histogram, gradients).
VolData& phantom() {
    static std::unique_ptr<VolData> volume = [] {
        char path[] = "/tmp/tessaron-bench-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd >= 0) ::close(fd);
        auto v = std::make_unique<VolData>();
        if (!writeVolumeFile(path, kVolumeSide, kVolumeSide, kVolumeSide,
                             generatePhantom(kVolumeSide, kVolumeSide, kVolumeSide)) ||
            !v->loadFile(path)) {
            std::fprintf(stderr, "cannot prepare the benchmark phantom\n");
            std::abort();
        }
        std::remove(path);
        return v;
    }();
    return *volume;
}

// A transfer function under which composite rays cross skin and brain before the skull.
void setCompositeTable(VolData& volume) {
    ControlPoint points[4];
    const int densities[4] = {900, 1100, 1950, 3000};
    const float alphas[4] = {0.0f, 0.02f, 0.1f, 0.9f};
    for (int i = 0; i < 4; ++i) {
        points[i].density = densities[i];
        points[i].alpha = alphas[i];
        points[i].colour = 0x80A0E0;
    }
    volume.buildTransferTable(0, 4095, points, 4);
}

// A slightly turned view, so rays do not run along the voxel rows.
void setUpCaster(RayCaster* caster, VolData& volume, int mode, bool trilinear, int threads,
                 float step = kStep) {
    caster->setVolume(&volume);
    caster->setImageSize(kImageSide, kImageSide);
    caster->setMode(mode);
    caster->setTrilinear(trilinear);
    caster->setLight(true);
    caster->setStepSize(step);
    caster->setHitValue(2047);
    caster->setThreadCount(threads);
    caster->rotate(Vector4(1.0f, 0.3f, 0.0f, -0.5f));
}

// Arguments: mode (1..3), trilinear (0/1), threads (0 = all cores), skip (0: the plain march,
// every sample evaluated; 1: the empty-space grid and brick leaping as generateImage chooses
// them), step in hundredths of a voxel. Skipped samples count as samples: they are positions the
// plain march visits.
void BM_Frame(benchmark::State& state) {
    VolData& volume = phantom();
    const int mode = int(state.range(0));
    if (mode == 3) {
        setCompositeTable(volume);
    } else {
        volume.setGreyRamp(0, 4095);
    }
    RayCaster::destroyInstance();
    RayCaster* caster = RayCaster::instance();
    setUpCaster(caster, volume, mode, state.range(1) != 0, int(state.range(2)),
                float(state.range(4)) / 100.0f);
    caster->setSkipping(state.range(3) != 0 ? RayCaster::Skipping::Automatic
                                            : RayCaster::Skipping::Never);
    uint64_t samples = 0;
    for (auto _ : state) {
        caster->generateImage(false);
        samples += caster->getSampleCount();
        benchmark::DoNotOptimize(caster->getImage());
    }
    const double rays = double(kImageSide) * kImageSide * double(state.iterations());
    state.counters["rays/s"] = benchmark::Counter(rays, benchmark::Counter::kIsRate);
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
    const int threads = state.range(2) > 0 ? int(state.range(2)) : tbb::info::default_concurrency();
    state.counters["samples/s/thread"] =
        benchmark::Counter(double(samples) / threads, benchmark::Counter::kIsRate);
    RayCaster::destroyInstance();
}

// A frame with and without a crop box of a tenth of the volume: arguments mode (1..3), trilinear
// (0/1), crop (0: the whole volume; 1: the central box of 119^3 voxels, 0.1 of the 256^3; 2: the
// slab of the 26 x-layers 115..140, 0.1 as well; 3: a box beyond the volume, nothing to cast). The same view, grid and packets as generateImage
// chooses them, one thread, 256 x 256 rays. Rays are clipped to the box, so the bricks outside it
// are never visited.
void BM_Crop(benchmark::State& state) {
    VolData& volume = phantom();
    const int mode = int(state.range(0));
    if (mode == 3) {
        setCompositeTable(volume);
    } else {
        volume.setGreyRamp(0, 4095);
    }
    RayCaster::destroyInstance();
    RayCaster* caster = RayCaster::instance();
    setUpCaster(caster, volume, mode, state.range(1) != 0, 1);
    caster->setImageSize(256, 256);
    if (state.range(2) == 1) caster->setCropBox({68, 186, 68, 186, 68, 186});
    if (state.range(2) == 2) caster->setCropBox({115, 140, 0, 255, 0, 255});
    // Nothing of the volume: every ray misses, what remains is the frame's own cost.
    if (state.range(2) == 3) caster->setCropBox({300, 300, 0, 255, 0, 255});
    caster->prepareVolume();
    uint64_t samples = 0;
    for (auto _ : state) {
        caster->generateImage(false);
        samples += caster->getSampleCount();
        benchmark::DoNotOptimize(caster->getImage());
    }
    state.counters["samples/frame"] = double(samples) / double(state.iterations());
    RayCaster::destroyInstance();
}

// The camera of the trilinear maximum-intensity frame on one thread, for the bound loops.
struct BoundCamera {
    Vector4 rowStart, stepX, stepY, direction;
};

BoundCamera boundCamera(VolData& volume) {
    RayCaster::destroyInstance();
    RayCaster* caster = RayCaster::instance();
    setUpCaster(caster, volume, 2, true, 1);
    BoundCamera camera;
    caster->setupCamera(camera.rowStart, camera.stepX, camera.stepY, camera.direction);
    return camera;
}

// The per-core bound: the same rays and sample positions as the trilinear maximum-intensity
// frame, but each sample only loads its eight voxels and blends them (no range test, no table,
// no compositing). One thread.
void BM_TrilinearBound(benchmark::State& state) {
    VolData& volume = phantom();
    const auto [rowStart, stepX, stepY, direction] = boundCamera(volume);
    const Vector4 d = direction.normalized();
    const float sx = d.x * kStep, sy = d.y * kStep, sz = d.z * kStep;
    const int16_t* v0 = volume.getSamples();
    const size_t strideY = size_t(volume.getDimX());
    const size_t strideZ = strideY * size_t(volume.getDimY());
    const float limit = float(kVolumeSide - 1);
    uint64_t samples = 0;
    for (auto _ : state) {
        float sum = 0.0f;
        Vector4 row = rowStart;
        for (int j = 0; j < kImageSide; ++j) {
            Vector4 p = row;
            for (int i = 0; i < kImageSide; ++i) {
                Vector3 entry, exit;
                if (volume.clipRay(p.x, p.y, p.z, direction.x, direction.y, direction.z, entry,
                                   exit)) {
                    const float ex = exit.x - entry.x, ey = exit.y - entry.y, ez = exit.z - entry.z;
                    float length = std::sqrt(ex * ex + ey * ey + ez * ez);
                    float x = entry.x, y = entry.y, z = entry.z;
                    while (length > 0.0f) {
                        // Positions on the last plane are clamped into the last cell so the
                        // eight loads stay inside; the bound need not match pixel values.
                        const float cx = std::min(x, limit - 0.001f);
                        const float cy = std::min(y, limit - 0.001f);
                        const float cz = std::min(z, limit - 0.001f);
                        const int ix = int(cx), iy = int(cy), iz = int(cz);
                        const float fx = cx - float(ix), fy = cy - float(iy), fz = cz - float(iz);
                        const int16_t* v =
                            v0 + size_t(ix) + strideY * size_t(iy) + strideZ * size_t(iz);
                        const float gx = 1.0f - fx, gy = 1.0f - fy, gz = 1.0f - fz;
                        const float c00 = float(v[1]) * fx + float(v[0]) * gx;
                        const float c10 = float(v[1 + strideY]) * fx + float(v[strideY]) * gx;
                        const float c01 = float(v[1 + strideZ]) * fx + float(v[strideZ]) * gx;
                        const float c11 =
                            float(v[1 + strideY + strideZ]) * fx + float(v[strideY + strideZ]) * gx;
                        const float c0 = c10 * fy + c00 * gy;
                        const float c1 = c11 * fy + c01 * gy;
                        sum += c0 * gz + c1 * fz;
                        ++samples;
                        length -= kStep;
                        x += sx;
                        y += sy;
                        z += sz;
                    }
                }
                p = p + stepX;
            }
            row = row + stepY;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
    RayCaster::destroyInstance();
}

// Eight voxel pairs (v[i], v[i + 1]) as two registers of float lanes.
__attribute__((target("avx2"), always_inline)) inline void voxelPairs(const int16_t* v0,
                                                                      const __m256i& index,
                                                                      __m256& first,
                                                                      __m256& second) {
    const __m256i both = _mm256_i32gather_epi32(reinterpret_cast<const int*>(v0), index, 2);
    first = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(both, 16), 16));
    second = _mm256_cvtepi32_ps(_mm256_srai_epi32(both, 16));
}

// The same bound with eight neighbouring rays of a row in the lanes of AVX2 registers: per
// sample, four gathers fetch the voxel pairs (x, x + 1) of the cell's four rows, the blends run
// on eight lanes. What a ray caster working on packets of rays could reach per core.
__attribute__((target("avx2"))) uint64_t trilinearBoundPackets(
    const VolData& volume, Vector4 rowStart, const Vector4& stepX, const Vector4& stepY,
    const Vector4& direction, float& sum) {
    const Vector4 d = direction.normalized();
    const __m256 sx = _mm256_set1_ps(d.x * kStep), sy = _mm256_set1_ps(d.y * kStep),
                 sz = _mm256_set1_ps(d.z * kStep), step = _mm256_set1_ps(kStep);
    const int16_t* v0 = volume.getSamples();
    const int strideY = volume.getDimX();
    const int strideZ = strideY * volume.getDimY();
    const __m256 limit = _mm256_set1_ps(float(kVolumeSide - 1) - 0.001f);
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256i vStrideY = _mm256_set1_epi32(strideY), vStrideZ = _mm256_set1_epi32(strideZ);
    uint64_t samples = 0;
    __m256 total = zero;
    Vector4 row = rowStart;
    for (int j = 0; j < kImageSide; ++j) {
        Vector4 p = row;
        for (int i0 = 0; i0 < kImageSide; i0 += 8) {
            alignas(32) float x[8], y[8], z[8], length[8];
            for (int lane = 0; lane < 8; ++lane) {
                Vector3 entry, exit;
                length[lane] = 0.0f;
                x[lane] = y[lane] = z[lane] = 0.0f;
                if (volume.clipRay(p.x, p.y, p.z, direction.x, direction.y, direction.z, entry,
                                   exit)) {
                    const float ex = exit.x - entry.x, ey = exit.y - entry.y, ez = exit.z - entry.z;
                    length[lane] = std::sqrt(ex * ex + ey * ey + ez * ez);
                    x[lane] = entry.x;
                    y[lane] = entry.y;
                    z[lane] = entry.z;
                }
                p = p + stepX;
            }
            __m256 px = _mm256_load_ps(x), py = _mm256_load_ps(y), pz = _mm256_load_ps(z);
            __m256 left = _mm256_load_ps(length);
            for (;;) {
                const __m256 active = _mm256_cmp_ps(left, zero, _CMP_GT_OQ);
                const int mask = _mm256_movemask_ps(active);
                if (mask == 0) break;
                samples += uint64_t(__builtin_popcount(unsigned(mask)));
                const __m256 cx = _mm256_min_ps(px, limit), cy = _mm256_min_ps(py, limit),
                             cz = _mm256_min_ps(pz, limit);
                const __m256i ix = _mm256_cvttps_epi32(cx), iy = _mm256_cvttps_epi32(cy),
                              iz = _mm256_cvttps_epi32(cz);
                const __m256 fx = _mm256_sub_ps(cx, _mm256_cvtepi32_ps(ix));
                const __m256 fy = _mm256_sub_ps(cy, _mm256_cvtepi32_ps(iy));
                const __m256 fz = _mm256_sub_ps(cz, _mm256_cvtepi32_ps(iz));
                // Lanes whose ray has ended read the volume's first cell.
                const __m256i index = _mm256_and_si256(
                    _mm256_castps_si256(active),
                    _mm256_add_epi32(ix, _mm256_add_epi32(_mm256_mullo_epi32(iy, vStrideY),
                                                          _mm256_mullo_epi32(iz, vStrideZ))));
                __m256 a0, a1, b0, b1, c0, c1, e0, e1;
                voxelPairs(v0, index, a0, a1);
                voxelPairs(v0, _mm256_add_epi32(index, vStrideY), b0, b1);
                voxelPairs(v0, _mm256_add_epi32(index, vStrideZ), c0, c1);
                voxelPairs(v0, _mm256_add_epi32(index, _mm256_add_epi32(vStrideY, vStrideZ)), e0,
                           e1);
                const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy),
                             gz = _mm256_sub_ps(one, fz);
                const __m256 c00 = _mm256_add_ps(_mm256_mul_ps(a1, fx), _mm256_mul_ps(a0, gx));
                const __m256 c10 = _mm256_add_ps(_mm256_mul_ps(b1, fx), _mm256_mul_ps(b0, gx));
                const __m256 c01 = _mm256_add_ps(_mm256_mul_ps(c1, fx), _mm256_mul_ps(c0, gx));
                const __m256 c11 = _mm256_add_ps(_mm256_mul_ps(e1, fx), _mm256_mul_ps(e0, gx));
                const __m256 r0 = _mm256_add_ps(_mm256_mul_ps(c10, fy), _mm256_mul_ps(c00, gy));
                const __m256 r1 = _mm256_add_ps(_mm256_mul_ps(c11, fy), _mm256_mul_ps(c01, gy));
                const __m256 r = _mm256_add_ps(_mm256_mul_ps(r0, gz), _mm256_mul_ps(r1, fz));
                total = _mm256_add_ps(total, _mm256_and_ps(r, active));
                left = _mm256_sub_ps(left, step);
                px = _mm256_add_ps(px, sx);
                py = _mm256_add_ps(py, sy);
                pz = _mm256_add_ps(pz, sz);
            }
        }
        row = row + stepY;
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, total);
    for (float lane : lanes) sum += lane;
    return samples;
}

void BM_TrilinearBoundPackets(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    VolData& volume = phantom();
    const auto [rowStart, stepX, stepY, direction] = boundCamera(volume);
    uint64_t samples = 0;
    for (auto _ : state) {
        float sum = 0.0f;
        samples += trilinearBoundPackets(volume, rowStart, stepX, stepY, direction, sum);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
    RayCaster::destroyInstance();
}

void frameArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "trilinear", "threads", "skip", "step100"});
    for (int step : {25, 50}) {
        for (int skip : {0, 1}) {
            for (int mode : {1, 2, 3}) {
                for (int trilinear : {0, 1}) {
                    for (int threads : {1, 2}) b->Args({mode, trilinear, threads, skip, step});
                }
            }
        }
    }
}

}  // namespace

// The per-frame brick grid of the 256^3 phantom (ranges and visibility under the composite
// table), on one thread and on all cores.
void BM_GridBuild(benchmark::State& state) {
    VolData& volume = phantom();
    setCompositeTable(volume);
    const int threads =
        int(state.range(0)) > 0 ? int(state.range(0)) : tbb::info::default_concurrency();
    tbb::task_arena arena(threads);
    EmptySpaceGrid grid;
    for (auto _ : state) {
        arena.execute([&] { grid.build(volume, volume.getTransferTable()); });
        benchmark::DoNotOptimize(grid.words());
    }
    state.counters["voxels_per_second"] = benchmark::Counter(
        double(state.iterations()) * double(volume.voxelCount()), benchmark::Counter::kIsRate);
}

namespace {

// One phantom of the matrix at a time (the largest take gigabytes), loaded through the real loader.
VolData& matrixVolume(int dimX, int dimY, int dimZ) {
    static std::unique_ptr<VolData> volume;
    static int held[3] = {0, 0, 0};
    if (!volume || held[0] != dimX || held[1] != dimY || held[2] != dimZ) {
        volume.reset();
        char path[] = "/tmp/tessaron-bench-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd >= 0) ::close(fd);
        auto v = std::make_unique<VolData>();
        if (!writeVolumeFile(path, dimX, dimY, dimZ, generatePhantom(dimX, dimY, dimZ)) ||
            !v->loadFile(path)) {
            std::fprintf(stderr, "cannot prepare the benchmark phantom\n");
            std::abort();
        }
        std::remove(path);
        volume = std::move(v);
        held[0] = dimX;
        held[1] = dimY;
        held[2] = dimZ;
    }
    return *volume;
}

// The transfer function and views of ../shared/bench-vtk/sweep.sh: opacity 0 at 500, 0.2 at
// 1200, 0.8 at 3000, white; elevation 10 degrees, azimuth 7 or 97 degrees; hit value 1500.
void setSweepTable(VolData& volume) {
    ControlPoint points[3];
    const int densities[3] = {500, 1200, 3000};
    const float alphas[3] = {0.0f, 0.2f, 0.8f};
    for (int i = 0; i < 3; ++i) {
        points[i].density = densities[i];
        points[i].alpha = alphas[i];
        points[i].colour = 0xFFFFFF;
    }
    volume.buildTransferTable(0, 4095, points, 3);
}

// Arguments: dimX, dimY, dimZ, image side, step in hundredths, mode (1..3), trilinear (0/1),
// light (0/1), view (0: azimuth 7, 1: 97), path (0: plain march, 1: brick grid one ray at a time,
// 2: brick grid in packets), threads. The ranges are at hand (as after a load by tessaron-render
// or an earlier frame in the viewer); the per-frame part of the grid counts. One thread, timed
// in the thread's processor time: on the shared machine the wall clock counts the other users.
void BM_Cell(benchmark::State& state) {
    VolData& volume =
        matrixVolume(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    setSweepTable(volume);
    const int image = int(state.range(3));
    const int path = int(state.range(9));
    const int threads = int(state.range(10));
    RayCaster::destroyInstance();
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(&volume);
    caster->setImageSize(image, image);
    caster->setStepSize(float(state.range(4)) / 100.0f);
    caster->setMode(int(state.range(5)));
    caster->setTrilinear(state.range(6) != 0);
    caster->setLight(state.range(7) != 0);
    caster->setHitValue(1500);
    caster->setThreadCount(threads);
    caster->rotate(Vector4(1.0f, 0.0f, 0.0f, 0.1745f));
    caster->rotate(Vector4(0.0f, 1.0f, 0.0f, state.range(8) == 0 ? 0.1222f : 1.6930f));
    caster->setSkipping(path == 0 ? RayCaster::Skipping::Never : RayCaster::Skipping::Always);
    caster->setPacketTarget(path == 2 ? RayCaster::bestPacketTarget()
                                      : RayCaster::PacketTarget::None);
    caster->prepareVolume();
    uint64_t samples = 0;
    for (auto _ : state) {
        caster->generateImage(false);
        samples += caster->getSampleCount();
        benchmark::DoNotOptimize(caster->getImage());
    }
    state.counters["samples/s/thread"] =
        benchmark::Counter(double(samples) / threads, benchmark::Counter::kIsRate);
    state.counters["ns/sample"] = benchmark::Counter(
        double(samples) / threads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    RayCaster::destroyInstance();
}

// The bricks' range scan of a volume (one pass over its voxels), per voxel, on the given threads.
void BM_RangeScan(benchmark::State& state) {
    VolData& volume =
        matrixVolume(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    tbb::task_arena arena(int(state.range(3)));
    for (auto _ : state) {
        EmptySpaceGrid grid;
        arena.execute([&] { grid.updateRanges(volume); });
        benchmark::DoNotOptimize(grid.words());
    }
    state.counters["ns/voxel"] = benchmark::Counter(
        double(state.iterations()) * double(volume.voxelCount()) / double(state.range(3)),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<std::string> listFromEnvironment(const char* name, const char* fallback) {
    const char* text = std::getenv(name);
    std::stringstream in(text != nullptr && *text != '\0' ? text : fallback);
    std::vector<std::string> items;
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

void registerMatrix() {
    for (const std::string& v :
         listFromEnvironment("TESSARON_BENCH_VOLUMES", "128x128x128,256x256x256,384x384x300")) {
        int dims[3] = {0, 0, 0};
        if (std::sscanf(v.c_str(), "%dx%dx%d", &dims[0], &dims[1], &dims[2]) != 3) continue;
        benchmark::RegisterBenchmark(("BM_RangeScan/" + v).c_str(), BM_RangeScan)
            ->Args({dims[0], dims[1], dims[2], 1})
            ->Unit(benchmark::kMillisecond);
        for (const std::string& image : listFromEnvironment("TESSARON_BENCH_IMAGES", "256,512")) {
            for (const std::string& step : listFromEnvironment("TESSARON_BENCH_STEPS", "0.5,1.0")) {
                for (int mode : {1, 2, 3}) {
                    for (int trilinear : {0, 1}) {
                        for (const std::string& path :
                             listFromEnvironment("TESSARON_BENCH_PATHS", "0,1,2")) {
                            benchmark::RegisterBenchmark(("BM_Cell/" + v).c_str(), BM_Cell)
                                ->ArgNames({"x", "y", "z", "image", "step100", "mode", "trilinear",
                                            "light", "view", "path", "threads"})
                                ->Args({dims[0], dims[1], dims[2], std::stoi(image),
                                        std::lround(std::stod(step) * 100.0), mode, trilinear, 0,
                                        0, std::stoi(path), 1})
                                ->Unit(benchmark::kMillisecond);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

BENCHMARK(BM_GridBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame)->Apply(frameArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Crop)
    ->ArgNames({"mode", "trilinear", "crop"})
    ->ArgsProduct({{1, 2, 3}, {0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TrilinearBound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrilinearBoundPackets)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    registerMatrix();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
