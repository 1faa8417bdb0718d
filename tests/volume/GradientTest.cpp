// The gradient field: central differences with the outside counting as density -1, normalised,
// identical bit for bit to a plain sequential computation, with progress per z-slice.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ProgressRecorder.h"
#include "TestVolume.h"
#include "VolData.h"

namespace {

// The field computed the plain way: one voxel after the other, integer differences, halves as
// floats, the length in double precision, each component multiplied by 1 / length.
std::vector<float> sequentialGradients(int dimX, int dimY, int dimZ,
                                       const std::vector<int16_t>& samples) {
    // Coordinates are signed because callers step to -1 and to the dimension itself; both give -1,
    // so the edge of the grid acts as a step even next to density 0. Samples lie with x running
    // fastest, then y, then z.
    auto s = [&](int x, int y, int z) -> int {
        if (x < 0 || y < 0 || z < 0 || x >= dimX || y >= dimY || z >= dimZ) return -1;
        return samples[size_t(x) + size_t(dimX) * (size_t(y) + size_t(dimY) * size_t(z))];
    };
    std::vector<float> field;
    // Three floats per voxel, pushed in the same x-fastest order as the samples, so component c of
    // voxel i ends up at 3 * i + c.
    field.reserve(3 * samples.size());
    for (int z = 0; z < dimZ; ++z) {
        for (int y = 0; y < dimY; ++y) {
            for (int x = 0; x < dimX; ++x) {
                // The subtraction is done in int and a half is exact in float for any 16-bit
                // difference, so nothing is rounded here. Rounding enters only with the length and
                // the final product.
                const float g[3] = {float((s(x + 1, y, z) - s(x - 1, y, z)) * 0.5),
                                    float((s(x, y + 1, z) - s(x, y - 1, z)) * 0.5),
                                    float((s(x, y, z + 1) - s(x, y, z - 1)) * 0.5)};
                // The cast on the first factor makes each product a double one; float products
                // would round early and could change the last bit of the result.
                const double length =
                    std::sqrt(double(g[0]) * g[0] + double(g[1]) * g[1] + double(g[2]) * g[2]);
                for (float component : g) {
                    // A zero length stays a zero vector, since 0 times 1 / 0 would be NaN.
                    // Multiplying by the reciprocal can round differently from dividing by the
                    // length, and the bitwise comparison depends on keeping this form.
                    field.push_back(length > 0.0 ? float(component * (1.0 / length)) : 0.0f);
                }
            }
        }
    }
    return field;
}

// A smooth blob with noise on top: varied gradient directions and lengths everywhere.
std::vector<int16_t> blobVolume(int dimX, int dimY, int dimZ) {
    std::vector<int16_t> samples = TestVolume::noise(size_t(dimX) * dimY * dimZ, 99);
    size_t i = 0;
    for (int z = 0; z < dimZ; ++z) {
        for (int y = 0; y < dimY; ++y) {
            for (int x = 0; x < dimX; ++x, ++i) {
                // The centre lies at half of x and z but a third of y, so the blob is not
                // symmetric along y.
                const double r = std::hypot(x - dimX / 2.0, y - dimY / 3.0, z - dimZ / 2.0);
                // The blob falls by 90 per voxel of distance and ends at about r = 33.3; farther
                // out only the remainder of the noise is left. At r = 10 the base is 3000 - 900 =
                // 2100. The noise value is read before the same element is overwritten.
                samples[i] = int16_t(std::max(0.0, 3000.0 - 90.0 * r) + samples[i] % 40);
            }
        }
    }
    return samples;
}

}  // namespace

struct FieldCase {
    const char* name;
    int dimX, dimY, dimZ;
    // A plain function pointer, so the lambdas in the case list must not capture anything. The
    // volume is built when the test runs, from the dimensions of its case.
    std::vector<int16_t> (*samples)(int, int, int);
};

// GoogleTest prints the parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FieldCase& c) {
    return out << c.name;
}

class GradientFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(GradientFieldTest, MatchesTheSequentialComputationBitForBit) {
    const FieldCase& c = GetParam();
    const std::vector<int16_t> samples = c.samples(c.dimX, c.dimY, c.dimZ);
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, c.dimX, c.dimY, c.dimZ, samples));
    const std::vector<float> expected = sequentialGradients(c.dimX, c.dimY, c.dimZ, samples);
    // Stops the test before the loop below indexes the pointer.
    ASSERT_NE(volume.getGradients(), nullptr);
    for (size_t i = 0; i < expected.size(); ++i) {
        const float actual = volume.getGradients()[i];
        // Comparing bytes also tells -0.0f from 0.0f, which == would accept as equal. Going float
        // by float lets a failure name its place: i = 7 is component 1 of voxel 2.
        ASSERT_EQ(std::memcmp(&actual, &expected[i], sizeof(float)), 0)
            << "component " << i % 3 << " of voxel " << i / 3 << ": " << actual << " instead of "
            << expected[i];
    }
    // A second computation over the same samples gives the same floats again.
    volume.computeGradients();
    EXPECT_EQ(std::memcmp(volume.getGradients(), expected.data(), expected.size() * sizeof(float)),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, GradientFieldTest,
    testing::Values(
        FieldCase{"Noise", 37, 23, 19,
                  [](int x, int y, int z) { return TestVolume::noise(size_t(x) * y * z, 5); }},
        FieldCase{"Blob", 64, 48, 40, blobVolume}, FieldCase{"ThinSlab", 50, 60, 1, blobVolume},
        // Zero vectors inside, unit vectors on the faces, two voxels of a row at a time and an
        // odd one at each row's end.
        FieldCase{"Uniform", 9, 7, 5,
                  [](int x, int y, int z) {
                      return std::vector<int16_t>(size_t(x) * y * z, int16_t(100));
                  }},
        FieldCase{"Column", 1, 1, 70,
                  [](int x, int y, int z) { return TestVolume::noise(size_t(x) * y * z, 6); }}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// One voxel of a small volume and the vector it must get.
struct VoxelCase {
    const char* name;
    int dimX, dimY, dimZ;
    int fill;  // density of every voxel unless listed in samples
    // Either empty, in which case fill is used for the whole volume, or one density per voxel with
    // x running fastest, in which case fill is ignored.
    std::vector<int16_t> samples;
    int x, y, z;
    Vector3 expected;
};

std::ostream& operator<<(std::ostream& out, const VoxelCase& c) {
    return out << c.name;
}

class GradientVoxelTest : public testing::TestWithParam<VoxelCase> {};

TEST_P(GradientVoxelTest, StoresTheExpectedVector) {
    const VoxelCase& c = GetParam();
    std::vector<int16_t> samples =
        c.samples.empty() ? std::vector<int16_t>(size_t(c.dimX) * c.dimY * c.dimZ, int16_t(c.fill))
                          : c.samples;
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, c.dimX, c.dimY, c.dimZ, samples));
    const Vector3 g = volume.getGradient(c.x, c.y, c.z);
    // The tolerance covers rounding in the diagonal constants, which are computed another way than
    // the stored vectors.
    EXPECT_NEAR(g.x, c.expected.x, 1e-6);
    EXPECT_NEAR(g.y, c.expected.y, 1e-6);
    EXPECT_NEAR(g.z, c.expected.z, 1e-6);
    // The offset of the voxel's three floats. For AirFace, voxel (1, 3, 2) of a 4 x 4 x 4 grid is
    // number 1 + 4 * (3 + 4 * 2) = 45, so its vector starts at float 135.
    const float* stored = volume.getGradients() + 3 * (c.x + c.dimX * (c.y + c.dimY * c.z));
    // Exact equality is meant here: the accessor has to return the very floats held in the buffer.
    EXPECT_TRUE(stored[0] == g.x && stored[1] == g.y && stored[2] == g.z);
}

namespace {
// The component size when three, or below two, axes differ by the same amount. At a corner of the
// uniform volume each axis gives (100 - (-1)) * 0.5 = 50.5, and normalising leaves 1 / sqrt(3),
// about 0.577.
const float kDiagonal3 = float(1.0 / std::sqrt(3.0));
const float kDiagonal2 = float(1.0 / std::sqrt(2.0));
}  // namespace

// A central difference leaves out the voxel itself, so the 123 of SingleVoxel has no effect: both
// neighbours on each axis are -1 and cancel. RampY gives (30 - 10) * 0.5 = 10 along y, which
// normalises to 1.
INSTANTIATE_TEST_SUITE_P(
    Voxels, GradientVoxelTest,
    testing::Values(
        VoxelCase{"SingleVoxel", 1, 1, 1, 123, {}, 0, 0, 0, {0, 0, 0}},
        // (9 - (-1)) * 0.5 = 5 and (-1 - 5) * 0.5 = -3, both normalised.
        VoxelCase{"PairLow", 2, 1, 1, 0, {5, 9}, 0, 0, 0, {1, 0, 0}},
        VoxelCase{"PairHigh", 2, 1, 1, 0, {5, 9}, 1, 0, 0, {-1, 0, 0}},
        VoxelCase{"UniformCentre", 3, 3, 3, 100, {}, 1, 1, 1, {0, 0, 0}},
        VoxelCase{"UniformFaceX0", 3, 3, 3, 100, {}, 0, 1, 1, {1, 0, 0}},
        VoxelCase{"UniformFaceX2", 3, 3, 3, 100, {}, 2, 1, 1, {-1, 0, 0}},
        VoxelCase{"UniformFaceY0", 3, 3, 3, 100, {}, 1, 0, 1, {0, 1, 0}},
        VoxelCase{"UniformFaceZ2", 3, 3, 3, 100, {}, 1, 1, 2, {0, 0, -1}},
        VoxelCase{"UniformCorner", 3, 3, 3, 100, {}, 0, 0, 0, {kDiagonal3, kDiagonal3, kDiagonal3}},
        VoxelCase{"UniformEdge", 3, 3, 3, 100, {}, 2, 0, 1, {-kDiagonal2, kDiagonal2, 0}},
        // Air still leans into the volume on its faces: the outside is -1, one below 0.
        VoxelCase{"AirFace", 4, 4, 4, 0, {}, 1, 3, 2, {0, -1, 0}},
        VoxelCase{"AirInterior", 4, 4, 4, 0, {}, 2, 1, 2, {0, 0, 0}},
        VoxelCase{"AirCorner", 4, 4, 4, 0, {}, 3, 0, 3, {-kDiagonal3, kDiagonal3, -kDiagonal3}},
        // A ramp rising along y: the vector points towards higher density.
        VoxelCase{"RampY", 1, 3, 1, 0, {10, 20, 30}, 0, 1, 0, {0, 1, 0}},
        VoxelCase{"FallingX", 3, 1, 1, 0, {300, 200, 100}, 1, 0, 0, {-1, 0, 0}}),
    [](const testing::TestParamInfo<VoxelCase>& info) { return std::string(info.param.name); });

TEST(GradientField, SameFloatsWithAnyNumberOfThreads) {
    const std::vector<int16_t> samples = blobVolume(40, 36, 33);
    const std::vector<float> expected = sequentialGradients(40, 36, 33, samples);
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 40, 36, 33, samples));
    for (size_t threads : {1, 2, 3, 8}) {
        // The limit holds for the lifetime of this object. It must end with each pass, because TBB
        // applies the smallest of the limits alive at once and the first pass would otherwise hold
        // all later ones to one thread.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        volume.computeGradients();
        EXPECT_EQ(
            std::memcmp(volume.getGradients(), expected.data(), expected.size() * sizeof(float)), 0)
            << threads << " threads";
    }
}

TEST(GradientProgress, OnePositionPerSliceFromTheCallingThread) {
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 6, 5, 10, TestVolume::noise(300, 3)));
    ProgressRecorder progress;
    // Attached only after the load, so that the recorder sees the explicit computation below and
    // nothing from loading.
    volume.setProgressBar(&progress);
    volume.setProgressLabel(&progress);
    volume.computeGradients();
    const std::vector<std::string> expected = {"label:Calculating gradients...",
                                               "range:0..10",
                                               "pos:0",
                                               "pos:1",
                                               "pos:2",
                                               "pos:3",
                                               "pos:4",
                                               "pos:5",
                                               "pos:6",
                                               "pos:7",
                                               "pos:8",
                                               "pos:9",
                                               "pos:0",
                                               "label:Progress"};
    // Comparing the whole list catches missing, repeated and swapped events alike. The last
    // position is 9 for a range up to 10, followed by the reset to 0 and the closing label.
    EXPECT_EQ(progress.events(), expected);
    EXPECT_TRUE(progress.allCallsFromCreatingThread());
}

TEST(GradientProgress, LargeSliceCountStaysInOrder) {
    // Enough slices that the work is split between threads.
    const int dimZ = 300;
    VolData volume;
    ASSERT_TRUE(TestVolume::load(volume, 8, 8, dimZ, TestVolume::noise(64 * dimZ, 4)));
    ProgressRecorder progress;
    volume.setProgressBar(&progress);
    volume.setProgressLabel(&progress);
    volume.computeGradients();
    std::vector<std::string> expected = {"label:Calculating gradients...",
                                         "range:0.." + std::to_string(dimZ)};
    // One position for each slice, 0 to 299, in ascending order, whichever thread finishes its
    // slices first.
    for (int z = 0; z < dimZ; ++z) expected.push_back("pos:" + std::to_string(z));
    expected.push_back("pos:0");
    expected.push_back("label:Progress");
    EXPECT_EQ(progress.events(), expected);
    // Slices may be computed on worker threads, but the reports have to come from the thread that
    // created the recorder, here the one calling computeGradients.
    EXPECT_TRUE(progress.allCallsFromCreatingThread());
}
