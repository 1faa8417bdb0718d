// Ray-caster throughput: 512 x 512 frames of a 256^3 head phantom per mode and filter, on one
// thread and on all cores, beside a per-core bound (a loop doing only the eight voxel loads
// and seven interpolations of a trilinear sample at the same sample positions).
#include <benchmark/benchmark.h>
#include <tbb/info.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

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

// The per-core bound: the same rays and sample positions as the trilinear maximum-intensity
// frame, but each sample only loads its eight voxels and blends them (no range test, no table,
// no compositing). One thread.
void BM_TrilinearBound(benchmark::State& state) {
    VolData& volume = phantom();
    RayCaster::destroyInstance();
    RayCaster* caster = RayCaster::instance();
    setUpCaster(caster, volume, 2, true, 1);
    Vector4 rowStart, stepX, stepY, direction;
    caster->setupCamera(rowStart, stepX, stepY, direction);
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

BENCHMARK(BM_Frame)->Apply(frameArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrilinearBound)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
