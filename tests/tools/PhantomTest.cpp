// The demo phantom: deterministic, CT-like materials where they belong, and a file that the
// loader reads back unchanged.
#include "Phantom.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <gtest/gtest.h>

#include "VolData.h"

namespace {

std::filesystem::path tempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("tessaron_phantom_" + std::to_string(::getpid()) + "_" + name);
}

int16_t at(const std::vector<int16_t>& s, int nx, int ny, int x, int y, int z) {
    return s[size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z))];
}

}  // namespace

TEST(Phantom, SameSizeGivesSameSamples) {
    EXPECT_EQ(generatePhantom(24, 20, 16), generatePhantom(24, 20, 16));
}

TEST(Phantom, MaterialsLieWhereAHeadHasThem) {
    const int n = 64;
    const auto s = generatePhantom(n, n, n);
    ASSERT_EQ(s.size(), size_t(n) * n * n);
    using D = PhantomDensities;
    // Corners are air, exactly 0.
    EXPECT_EQ(at(s, n, n, 0, 0, 0), D::air);
    EXPECT_EQ(at(s, n, n, n - 1, n - 1, n - 1), D::air);
    // Walking from the left edge to the centre along x: air, skin, skull, then brain.
    const int y = n / 2, z = n / 2 + 8;  // above the ventricles
    int firstSkull = -1, firstBrain = -1;
    for (int x = 0; x < n / 2; ++x) {
        const int v = at(s, n, n, x, y, z);
        if (firstSkull < 0 && v > D::skull - 100) firstSkull = x;
        if (firstSkull >= 0 && firstBrain < 0 && std::abs(v - D::brain) <= 20) firstBrain = x;
    }
    ASSERT_GT(firstSkull, 0);
    EXPECT_GT(firstBrain, firstSkull);
    EXPECT_NEAR(at(s, n, n, 3, y, z), D::air, 0);
    // Every sample is a valid 12-bit density.
    for (int16_t v : s) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 4095);
    }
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
