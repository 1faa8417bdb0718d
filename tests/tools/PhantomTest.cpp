// The demo phantom: deterministic on any number of threads, a head and neck whose materials lie
// where the anatomy puts them at any size, a CT-like histogram, and a file that the loader reads
// back unchanged.
#include "Phantom.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include <unistd.h>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "VolData.h"

namespace {

using D = PhantomDensities;

std::filesystem::path tempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("tessaron_phantom_" + std::to_string(::getpid()) + "_" + name);
}

// A phantom with a look-up by anatomical position: millimetres in the 240 mm box the anatomy
// is drawn in (x and y centred on 0, z from 0 at the neck to 240 at the top of the head).
struct Head {
    int nx, ny, nz;
    std::vector<int16_t> s;
    Head(int x, int y, int z) : nx(x), ny(y), nz(z), s(generatePhantom(x, y, z)) {}

    int voxel(float mm, int n, float offset) const {
        return std::clamp(int((mm + offset) / 240.0f * float(n)), 0, n - 1);
    }
    int at(float x, float y, float z) const {
        return s[size_t(voxel(x, nx, 120.0f)) +
                 size_t(nx) *
                     (size_t(voxel(y, ny, 120.0f)) + size_t(ny) * size_t(voxel(z, nz, 0.0f)))];
    }
    // Largest density within r millimetres (a box) of a point.
    int maxNear(float x, float y, float z, float r) const {
        int m = 0;
        for (int k = voxel(z - r, nz, 0.0f); k <= voxel(z + r, nz, 0.0f); ++k)
            for (int j = voxel(y - r, ny, 120.0f); j <= voxel(y + r, ny, 120.0f); ++j)
                for (int i = voxel(x - r, nx, 120.0f); i <= voxel(x + r, nx, 120.0f); ++i)
                    m = std::max(
                        m, int(s[size_t(i) + size_t(nx) * (size_t(j) + size_t(ny) * size_t(k))]));
        return m;
    }
};

}  // namespace

TEST(Phantom, SameSizeGivesSameSamplesOnAnyNumberOfThreads) {
    const auto reference = generatePhantom(41, 37, 29);
    EXPECT_EQ(generatePhantom(41, 37, 29), reference);
    for (int threads : {1, 2, 3}) {
        tbb::task_arena arena(threads);
        std::vector<int16_t> s;
        arena.execute([&] { s = generatePhantom(41, 37, 29); });
        EXPECT_EQ(s, reference) << threads << " threads";
    }
}

TEST(Phantom, EverySizeGivesValidDensities) {
    for (const auto& [x, y, z] :
         {std::array{1, 1, 1}, std::array{3, 2, 1}, std::array{17, 9, 5}, std::array{64, 64, 8}}) {
        const auto s = generatePhantom(x, y, z);
        ASSERT_EQ(s.size(), size_t(x) * y * z);
        for (int16_t v : s) {
            ASSERT_GE(v, 0) << x << "x" << y << "x" << z;
            ASSERT_LE(v, 4095) << x << "x" << y << "x" << z;
        }
    }
    EXPECT_TRUE(generatePhantom(0, 5, 5).empty());
}

// The same anatomy at any size: cubic voxels, the demo's proportions, and a box stretched
// unevenly.
class PhantomAnatomy : public testing::TestWithParam<std::array<int, 3>> {
protected:
    static Head make() { return Head(GetParam()[0], GetParam()[1], GetParam()[2]); }
};

TEST_P(PhantomAnatomy, TheFirstSliceCrossesTheNeck) {
    const Head h = make();
    // Slice 0 holds the neck: a good part of it is tissue, with the airway at air in front of
    // the spine and the vertebral body's rim denser than the default hit value 2047 and than
    // its own cancellous middle.
    size_t tissue = 0;
    int densest = 0;
    for (int i = 0; i < h.nx * h.ny; ++i) {
        if (h.s[size_t(i)] > 500) ++tissue;
        densest = std::max(densest, int(h.s[size_t(i)]));
    }
    EXPECT_GT(double(tissue) / double(h.nx * h.ny), 0.12);
    EXPECT_LT(double(tissue) / double(h.nx * h.ny), 0.25);
    EXPECT_LT(h.at(0.0f, 27.0f, 0.5f), 150) << "airway";
    EXPECT_GT(densest, 2047);
    const int rim = h.maxNear(0.0f, 16.5f, 0.5f, 1.5f);  // front edge of the vertebral body
    EXPECT_GT(rim, 2047) << "the vertebral body's rim";
    EXPECT_NEAR(h.at(0.0f, 9.0f, 0.5f), D::cancellousBone, 200) << "middle of the vertebral body";
    EXPECT_NEAR(h.at(0.0f, -6.0f, 0.5f), D::cord, 40) << "spinal cord";
    EXPECT_NEAR(h.at(0.0f, -45.0f, 0.5f), D::muscle, 40) << "muscles at the back of the neck";
}

TEST_P(PhantomAnatomy, MaterialsLieWhereAHeadHasThem) {
    const Head h = make();
    struct Probe {
        const char* what;
        float x, y, z;
        int density, tolerance;
    };
    const Probe probes[] = {
        {"outside, at a corner", -118.0f, -118.0f, 1.0f, D::air, 20},
        {"outside, beside the top of the head", -100.0f, 0.0f, 239.0f, D::air, 20},
        {"right maxillary sinus", -21.0f, 56.0f, 96.0f, D::air, 60},
        {"left maxillary sinus", 21.0f, 56.0f, 96.0f, D::air, 60},
        {"nasal cavity", 0.0f, 62.0f, 98.0f, D::air, 60},
        {"sphenoid sinus", 0.0f, 22.0f, 99.0f, D::air, 60},
        {"left eye", 32.0f, 72.0f, 112.0f, D::eye, 40},
        {"left lateral ventricle", 9.0f, 6.0f, 158.0f, D::csf, 40},
        {"calcified lesion", -28.0f, 30.0f, 176.0f, D::lesion, 150},
        {"skull at the top", -20.0f, -30.0f, 217.0f, D::skull, 350},
        {"tongue", 0.0f, 40.0f, 66.0f, D::muscle, 40},
    };
    for (const Probe& p : probes)
        EXPECT_NEAR(h.at(p.x, p.y, p.z), p.density, p.tolerance) << p.what;

    // Brain: deep grey nuclei against deep white matter, apart by the documented difference.
    double grey = 0.0, white = 0.0;
    int n = 0;
    for (float y = -8.0f; y <= 12.0f; y += 2.0f, ++n) {
        grey += h.at(15.0f, y, 146.0f);
        white += h.at(-32.0f, y, 165.0f);
    }
    grey /= n;
    white /= n;
    EXPECT_NEAR(grey, D::greyMatter, 8);
    EXPECT_NEAR(white, D::whiteMatter, 8);
    EXPECT_NEAR(grey - white, D::greyMatter - D::whiteMatter, 7);

    // The teeth are the densest material, denser than the skull and the jaw; the front teeth
    // sit on the arch at the front of the mouth.
    const int incisor = h.maxNear(0.0f, 67.0f, 58.0f, 3.0f);
    EXPECT_GT(incisor, D::jaw + 300);
    EXPECT_GT(h.maxNear(0.0f, 67.0f, 76.0f, 3.0f), D::jaw + 300) << "upper incisor";
    EXPECT_GT(*std::max_element(h.s.begin(), h.s.end()), D::teeth - 200);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PhantomAnatomy,
                         testing::Values(std::array{128, 128, 128}, std::array{160, 144, 128}),
                         [](const testing::TestParamInfo<std::array<int, 3>>& info) {
                             return std::to_string(info.param[0]) + "x" +
                                    std::to_string(info.param[1]) + "x" +
                                    std::to_string(info.param[2]);
                         });

// The histogram has the shape of a head CT: a high peak at air, one at fat, the highest among
// the tissues at soft tissue and brain, and one of bone, with valleys between them.
TEST(Phantom, HistogramHasTheCtPeaks) {
    const Head h(128, 128, 128);
    std::vector<double> count(4096, 0.0);
    for (int16_t v : h.s) count[size_t(v)] += 1.0;
    auto smoothed = [&](int d) {
        double sum = 0.0;
        for (int i = std::max(0, d - 10); i <= std::min(4095, d + 10); ++i) sum += count[size_t(i)];
        return sum / 21.0;
    };
    auto peakIn = [&](int lo, int hi) {
        int best = lo;
        for (int d = lo; d <= hi; ++d)
            if (smoothed(d) > smoothed(best)) best = d;
        return best;
    };
    EXPECT_NEAR(peakIn(0, 400), D::air, 15);
    EXPECT_NEAR(peakIn(800, 990), D::fat, 20);
    EXPECT_GT(smoothed(D::fat), 2.0 * smoothed(985)) << "valley between fat and soft tissue";
    const int soft = peakIn(990, 1300);
    EXPECT_GE(soft, D::csf);
    EXPECT_LE(soft, D::muscle);
    const int bone = peakIn(1800, 3300);
    EXPECT_GE(bone, 2124) << "within the skull: 2124 inside to 2724 at its outer surface";
    EXPECT_LE(bone, 2724) << "within the skull: 2124 inside to 2724 at its outer surface";
    EXPECT_GT(smoothed(bone), 3.0 * smoothed(1800)) << "valley below the bone";
    EXPECT_GT(smoothed(bone), 3.0 * smoothed(2800)) << "above the bone";
    EXPECT_GT(smoothed(D::air), 5.0 * smoothed(soft));
    EXPECT_GT(smoothed(soft), 3.0 * smoothed(D::fat));
    EXPECT_GT(smoothed(D::fat), 0.1 * smoothed(soft)) << "the fat under the skin";
}

TEST(Phantom, WrittenFileLoadsBackUnchanged) {
    const auto path = tempPath("roundtrip.dat");
    const auto s = generatePhantom(17, 9, 5);
    ASSERT_TRUE(writeVolumeFile(path.string(), 17, 9, 5, s));
    EXPECT_EQ(std::filesystem::file_size(path), 6u + 2u * s.size());

    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 17);  // little-endian header
    EXPECT_EQ(bytes[1], 0);

    VolData volume;
    ASSERT_TRUE(volume.loadFile(path.string()));
    EXPECT_EQ(volume.getDimX(), 17);
    EXPECT_EQ(volume.getDimY(), 9);
    EXPECT_EQ(volume.getDimZ(), 5);
    EXPECT_TRUE(std::equal(s.begin(), s.end(), volume.getSamples()));
    std::filesystem::remove(path);
}

TEST(Phantom, SampleCountMustMatchTheDimensions) {
    const auto path = tempPath("mismatch.dat");
    EXPECT_FALSE(writeVolumeFile(path.string(), 2, 2, 2, generatePhantom(2, 2, 1)));
    EXPECT_FALSE(writeVolumeFile(path.string(), 2, 2, 2, generatePhantom(3, 2, 2)));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Phantom, UnwritablePathFailsAndLeavesNothing) {
    const auto dir = tempPath("no_such_dir");
    EXPECT_FALSE(writeVolumeFile((dir / "x.dat").string(), 2, 2, 2, generatePhantom(2, 2, 2)));
    EXPECT_FALSE(std::filesystem::exists(dir));
}
