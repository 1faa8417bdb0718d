// Loading a 256^3 CT-like phantom (read, clamp, histogram, gradients, grey ramp) against a plain
// read of the same file, and the gradient pass alone, with one thread and with all cores.
// Compare LoadFile with PlainRead for the cost of what a load derives beyond the bytes.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Phantom.h"
#include "VolData.h"

namespace {

constexpr int kSize = 256;

// The phantom file, written once per run into the temporary directory and removed at exit.
class PhantomFile {
public:
    PhantomFile() {
        path = (std::filesystem::temp_directory_path() /
                ("tessaron-bench-" + std::to_string(getpid()) + ".dat"))
                   .string();
        ok = writeVolumeFile(path, kSize, kSize, kSize, generatePhantom(kSize, kSize, kSize));
    }
    ~PhantomFile() { std::remove(path.c_str()); }

    std::string path;
    bool ok = false;
};

const PhantomFile& phantom() {
    static const PhantomFile file;
    return file;
}

size_t fileSize() {
    return 6 + 2 * size_t(kSize) * kSize * kSize;
}

void BM_PlainRead(benchmark::State& state) {
    if (!phantom().ok) {
        state.SkipWithError("cannot write the phantom file");
        return;
    }
    std::vector<char> buffer(fileSize());
    for (auto _ : state) {
        std::FILE* file = std::fopen(phantom().path.c_str(), "rb");
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        std::fclose(file);
        if (n != buffer.size()) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileSize()));
}

// range(0): the number of threads oneTBB may use.
void BM_LoadFile(benchmark::State& state) {
    if (!phantom().ok) {
        state.SkipWithError("cannot write the phantom file");
        return;
    }
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                size_t(state.range(0)));
    VolData volume;
    for (auto _ : state) {
        if (!volume.loadFile(phantom().path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(volume.getGradients());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileSize()));
}

void BM_ComputeGradients(benchmark::State& state) {
    if (!phantom().ok) {
        state.SkipWithError("cannot write the phantom file");
        return;
    }
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                size_t(state.range(0)));
    VolData volume;
    if (!volume.loadFile(phantom().path)) state.SkipWithError("load failed");
    for (auto _ : state) {
        volume.computeGradients();
        benchmark::DoNotOptimize(volume.getGradients());
    }
}

void BM_ComputeHistogram(benchmark::State& state) {
    if (!phantom().ok) {
        state.SkipWithError("cannot write the phantom file");
        return;
    }
    VolData volume;
    if (!volume.loadFile(phantom().path)) state.SkipWithError("load failed");
    for (auto _ : state) {
        volume.computeHistogram();
        benchmark::DoNotOptimize(volume.getHistogram());
    }
}

const int kAllCores = int(std::max(1u, std::thread::hardware_concurrency()));

}  // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFile)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(kAllCores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ComputeGradients)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(kAllCores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ComputeHistogram)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
