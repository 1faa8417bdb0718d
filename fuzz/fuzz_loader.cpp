// libFuzzer target for the volume loader: every input is a volume file, loaded alternately into
// a fresh VolData and into one that already holds a volume. A valid file must load with exactly
// the clamped samples, histogram, gradients and grey ramp; any other file must be refused and
// leave the volume as it was. Any deviation aborts, so libFuzzer keeps the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "DebugLog.h"
#include "ProgressSink.h"
#include "TransferEntry.h"
#include "VolData.h"

namespace {

// Does not return: abort() ends the process, so code after a failed check may rely on the
// condition it tested.
void fail(const char* what) {
    std::fprintf(stderr, "fuzz_loader: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

// The input as a file without touching the disk: a memory file reached through /proc/self/fd.
class MemoryFile {
public:
    // Opening the /proc/self/fd path gives the loader a file description of its own, which starts
    // at offset 0 whatever was done through fd.
    MemoryFile() : fd(memfd_create("fuzz_loader", 0)) {
        check(fd >= 0, "memfd_create failed");
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void write(const uint8_t* data, size_t size) {
        // Emptying the file first keeps the tail of a longer earlier input from showing up behind
        // a shorter one. For size 0 the loop below does nothing and the file stays empty.
        check(ftruncate(fd, 0) == 0, "ftruncate failed");
        size_t done = 0;
        while (done < size) {
            // pwrite may take fewer bytes than asked, so the loop goes on from what was written.
            const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
            check(n > 0, "pwrite failed");
            done += size_t(n);
        }
    }
    const std::string& name() const { return path; }

private:
    int fd;
    std::string path;
};

// Checks that progress stays within the announced range and records how a load ended.
class ProgressCheck : public ProgressSink {
public:
    void setLabelText(const std::string& text) override {
        check(text == "Loading Volume Data..." || text == "Calculating gradients..." ||
                  text == "Progress",
              "unexpected progress label");
        lastLabel = text;
        ++calls;
    }
    void setRange(int minimum, int maximum) override {
        check(minimum == 0 && maximum >= 1 && maximum <= 32767, "progress range out of bounds");
        rangeMax = maximum;
        ++calls;
    }
    void setPosition(int position) override {
        // rangeMax is -1 after reset(), so a position reported before any range fails here too.
        check(position >= 0 && position <= rangeMax, "progress position outside its range");
        lastPosition = position;
        ++calls;
    }
    // Must run before each load, since both the refusal check on calls and the range check above
    // would otherwise see the previous load's values.
    void reset() {
        lastLabel.clear();
        rangeMax = -1;
        lastPosition = -1;
        calls = 0;
    }

    std::string lastLabel;
    int rangeMax = -1;
    int lastPosition = -1;
    int calls = 0;
};

// A copy of what a volume shows through its getters. take() records it before a load, and
// matches() compares the volume with it after a refused one.
struct Snapshot {
    bool loaded = false;
    int dims[3] = {0, 0, 0};
    std::vector<int16_t> samples;
    std::vector<float> gradients;
    std::vector<float> histogram;
    std::vector<TransferEntry> table;

    // Reuses the vectors' memory, so taking a snapshot for every input allocates nothing.
    void take(const VolData& v) {
        loaded = v.isLoaded();
        dims[0] = v.getDimX();
        dims[1] = v.getDimY();
        dims[2] = v.getDimZ();
        histogram.assign(v.getHistogram(), v.getHistogram() + kDensityCount);
        table.assign(v.getTransferTable(), v.getTransferTable() + kDensityCount);
        const size_t n = v.voxelCount();
        // Cleared first, so a null buffer leaves an empty vector, which is how sameBytes()
        // recognises "no buffer then, none now".
        samples.clear();
        gradients.clear();
        if (v.getSamples()) samples.assign(v.getSamples(), v.getSamples() + n);
        if (v.getGradients()) gradients.assign(v.getGradients(), v.getGradients() + 3 * n);
    }

    // Compared in place, bit for bit, without copying the volume again.
    bool matches(const VolData& v) const {
        // n comes from the volume as it is now. The dimensions are compared before the buffers, so
        // a changed size ends the comparison before any samples are read.
        const size_t n = v.voxelCount();
        return loaded == v.isLoaded() && dims[0] == v.getDimX() && dims[1] == v.getDimY() &&
               dims[2] == v.getDimZ() && sameBytes(samples, v.getSamples(), n) &&
               sameBytes(gradients, v.getGradients(), 3 * n) &&
               std::memcmp(histogram.data(), v.getHistogram(), kDensityCount * sizeof(float)) ==
                   0 &&
               std::memcmp(table.data(), v.getTransferTable(),
                           kDensityCount * sizeof(TransferEntry)) == 0;
    }

    template <typename T>
    static bool sameBytes(const std::vector<T>& kept, const T* now, size_t n) {
        // A null buffer matches only a snapshot without data. Otherwise the sizes must agree
        // before memcmp, which could run past the end of kept if they did not.
        if (!now) return kept.empty();
        return kept.size() == n && (n == 0 || std::memcmp(kept.data(), now, n * sizeof(T)) == 0);
    }
};

// What a correct loader makes of the bytes, decoded independently of it.
struct Expected {
    bool valid = false;
    int dims[3] = {0, 0, 0};
    std::vector<int16_t> samples;
    int clampedCount = 0;
};

Expected decode(const uint8_t* data, size_t size) {
    Expected e;
    if (size < 6) return e;
    // The header is three little-endian 16-bit values: bytes 3, 0 give 3. They are read as
    // unsigned, so 0xff, 0xff gives 65535 and is refused below rather than turning negative.
    for (int a = 0; a < 3; ++a) e.dims[a] = data[2 * a] | (data[2 * a + 1] << 8);
    for (int d : e.dims) {
        if (d < 1 || d > 32767) return e;
    }
    // The leading 1ull makes the whole product 64 bits wide. The largest, 32767 cubed, is about
    // 3.5e13, which fits there but would overflow an int.
    const unsigned long long count = 1ull * e.dims[0] * e.dims[1] * e.dims[2];
    // Cannot wrap, as size is at least 6 here. Bytes after the last sample are allowed. The test
    // also bounds the resize below: count never exceeds half the input's length.
    if (size - 6 < 2 * count) return e;
    e.valid = true;
    e.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // Samples are signed: bytes 0xff, 0xff give -1, which is clamped to 0 and counted.
        const int16_t raw = int16_t(data[6 + 2 * i] | (data[7 + 2 * i] << 8));
        const int16_t clamped = raw < 0 ? 0 : raw > kMaxDensity ? int16_t(kMaxDensity) : raw;
        e.clampedCount += clamped != raw;
        e.samples[i] = clamped;
    }
    return e;
}

void verifyLoaded(const VolData& v, const Expected& e, const ProgressCheck& progress) {
    check(v.isLoaded(), "successful load without the loaded flag");
    check(v.getDimX() == e.dims[0] && v.getDimY() == e.dims[1] && v.getDimZ() == e.dims[2],
          "dimensions differ from the header");
    check(v.getSamples() && std::memcmp(v.getSamples(), e.samples.data(),
                                        e.samples.size() * sizeof(int16_t)) == 0,
          "samples differ from the file (after clamping)");

    // Static, so it keeps the previous input's counts and must be cleared on every call.
    static long long counts[kDensityCount];
    std::fill(std::begin(counts), std::end(counts), 0);
    long long maximum = 0;
    // Clamping keeps s a valid index. A valid file has at least one voxel, so maximum is at least
    // 1 and the division below is defined.
    for (int16_t s : e.samples) maximum = std::max(maximum, ++counts[size_t(s)]);
    // Scales the fullest bin to about 50: with a maximum of 4, scale is 12.5 and that bin becomes
    // 50. The constant is a float widened to double, because the bins are compared exactly and a
    // double 0.02 could round differently.
    const double scale = 1.0 / (double(maximum) * double(0.02f));
    for (int d = 0; d < kDensityCount; ++d) {
        check(v.getHistogram()[d] == float(double(counts[d]) * scale), "histogram bin wrong");
    }

    const int nx = e.dims[0], ny = e.dims[1], nz = e.dims[2];
    // A neighbour outside the volume counts as -1, not 0. For a row 10, 20, 30 the x differences
    // are (20 + 1) / 2 = 10.5, (30 - 10) / 2 = 10 and (-1 - 20) / 2 = -10.5.
    auto s = [&](int x, int y, int z) -> int {
        if (x < 0 || y < 0 || z < 0 || x >= nx || y >= ny || z >= nz) return -1;
        return e.samples[size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z))];
    };
    check(v.getGradients() != nullptr, "no gradient field after a load");
    const float* g = v.getGradients();
    for (int z = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x, g += 3) {
                const float d[3] = {float((s(x + 1, y, z) - s(x - 1, y, z)) * 0.5),
                                    float((s(x, y + 1, z) - s(x, y - 1, z)) * 0.5),
                                    float((s(x, y, z + 1) - s(x, y, z - 1)) * 0.5)};
                const double length =
                    std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
                for (int c = 0; c < 3; ++c) {
                    // Multiplies by the reciprocal, since dividing directly could differ in the
                    // last bit and the comparison is bitwise. A zero-length gradient must be +0.0;
                    // -0.0 would fail.
                    const float expected = length > 0.0 ? float(d[c] * (1.0 / length)) : 0.0f;
                    check(std::memcmp(&g[c], &expected, sizeof(float)) == 0, "gradient wrong");
                }
            }
        }
    }

    const TransferEntry* table = v.getTransferTable();
    for (int d = 0; d < kDensityCount; ++d) {
        // 255 * d / kMaxDensity rounded to nearest in integers: d = 0 gives 0, and d = kMaxDensity
        // gives 511 / 2 = 255.
        const int grey = (2 * 255 * d + kMaxDensity) / (2 * kMaxDensity);
        check(table[d].red == grey && table[d].green == grey && table[d].blue == grey &&
                  table[d].alpha == 255,
              "transfer table is not the grey ramp after a load");
    }
    check(progress.lastLabel == "Progress" && progress.lastPosition == 0,
          "progress not reset at the end of a load");
}

struct State {
    // One thread: the inputs are tiny, and worker threads would only spin beside the fuzzer.
    tbb::global_control oneThread{tbb::global_control::max_allowed_parallelism, 1};
    MemoryFile file;
    ProgressCheck progress;
    int logLines = 0;
    VolData held;
    unsigned long long runs = 0;
    // What the held and a fresh volume show before a load. Kept between inputs (the held one is
    // taken again after each successful load into it): copying both tables for every input
    // would cost more than the load itself.
    Snapshot heldBefore;
    // Taken once from an unloaded volume and used for all later ones, so every newly constructed
    // VolData must look the same.
    Snapshot freshBefore;

    State() {
        // The handler keeps a pointer to this object, so the State must neither move nor go away
        // while loads can log.
        setDebugLogHandler([this](const std::string&) { ++logLines; });
        // A 3 x 2 x 2 volume: three dimensions, then twelve samples, among them 0 and 0x0fff.
        static const uint8_t reference[] = {3,  0, 2,  0, 2,  0, 10, 0, 20,   0,
                                            30, 0, 40, 0, 50, 0, 60, 0, 0xff, 0x0f,
                                            0,  0, 7,  0, 8,  0, 9,  0, 11,   0};
        file.write(reference, sizeof reference);
        held.setProgressBar(&progress);
        held.setProgressLabel(&progress);
        check(held.loadFile(file.name()), "reference volume does not load");
        heldBefore.take(held);
        const VolData fresh;
        freshBefore.take(fresh);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static State state;
    state.file.write(data, size);
    const Expected expected = decode(data, size);

    VolData fresh;
    // Even runs, starting with the first, load into the fresh volume and odd ones into the held
    // one.
    const bool intoHeld = (state.runs++ & 1) != 0;
    VolData& volume = intoHeld ? state.held : fresh;
    volume.setProgressBar(&state.progress);
    volume.setProgressLabel(&state.progress);
    const Snapshot& before = intoHeld ? state.heldBefore : state.freshBefore;
    // Also clears what loading the reference volume reported when the state was built on the first
    // call.
    state.progress.reset();
    state.logLines = 0;

    const bool loaded = volume.loadFile(state.file.name());
    check(loaded == expected.valid,
          loaded ? "an invalid file was accepted" : "a valid file was refused");
    if (loaded) {
        verifyLoaded(volume, expected, state.progress);
        // The next refused load into the held volume is compared with this, so it has to follow
        // every successful one.
        if (intoHeld) state.heldBefore.take(state.held);
        check(state.logLines == (expected.clampedCount > 0 ? 1 : 0),
              "a load must log exactly one line when it clamps and none otherwise");
    } else {
        check(before.matches(volume), "a failed load changed the volume");
        check(state.logLines == 1, "a refused file must log exactly one line");
        // A position needs a range before it, so with the label it would be at least the third
        // call: two calls mean that no position was reported.
        check(state.progress.calls == 2 && state.progress.lastLabel == "Loading Volume Data...",
              "a refused file must leave only the opening label and range");
    }
    return 0;
}
