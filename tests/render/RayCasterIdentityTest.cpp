// The fast paths of the ray caster (brick leaping, the skipping of samples that cannot change a
// pixel, the paired gradient normalisation, parallel rows) against the plain sequential
// reference: byte-identical images and identical sample counts over a table of scenes that
// would show a leap, a bound or a lane fault. Each scene is cast in every mode, with nearest and
// trilinear sampling, with and without light, at steps 0.01, 0.25, 1 and 8, on 1, 2 and 3
// threads, with the empty-space grid off and on; image sizes are odd.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RayCaster.h"
#include "ReferenceCaster.h"
#include "RenderTestVolume.h"
#include "VolData.h"

namespace {

constexpr float kQuarter = 1.5707964f;

ControlPoint point(int density, float alpha, uint32_t rgb) {
    ControlPoint p;
    p.density = density;
    p.alpha = alpha;
    p.colour = rgb;
    return p;
}

// Noise in 0..60 (air as a scanner sees it) with a few bright voxels: one at a brick corner, so
// its brick's maximum lies exactly on brick boundaries.
std::vector<int16_t> noisyAir(int dimX, int dimY, int dimZ) {
    std::mt19937 random(7);
    std::vector<int16_t> samples(size_t(dimX) * size_t(dimY) * size_t(dimZ));
    for (int16_t& s : samples) s = int16_t(random() % 61);
    auto set = [&](int x, int y, int z, int16_t value) {
        x = std::min(x, dimX - 1);
        y = std::min(y, dimY - 1);
        z = std::min(z, dimZ - 1);
        samples[size_t(x) + size_t(dimX) * (size_t(y) + size_t(dimY) * size_t(z))] = value;
    };
    set(8, 8, 8, 3000);
    set(7, 8, 9, 2400);
    set(dimX - 1, dimY - 1, dimZ - 1, 3000);
    return samples;
}

// Densities all over the table, in a pattern that changes from voxel to voxel.
std::vector<int16_t> pattern(int dimX, int dimY, int dimZ) {
    std::vector<int16_t> samples(size_t(dimX) * size_t(dimY) * size_t(dimZ));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 977) % 3200);
    return samples;
}

// Slabs two voxels thick along x, of one density and of one 500 above. A blend of equal voxels
// can round to just below their density and truncate to one less, which is all that a table
// showing only that one-less density shows (the slabs give the gradients for the shading).
std::vector<int16_t> slabs(int dimX, int dimY, int dimZ, int16_t density) {
    std::vector<int16_t> samples(size_t(dimX) * size_t(dimY) * size_t(dimZ));
    for (size_t i = 0; i < samples.size(); ++i) {
        const int x = int(i % size_t(dimX));
        samples[i] = int16_t(x / 2 % 2 == 0 ? density : density + 500);
    }
    return samples;
}

// Air with bright planes just behind brick edges (at 9 and 25 along the given axis, voxels a
// leap through the brick before must not reach) and a darker one at 10: a leap that ends a little
// late skips the brightest samples of the ray.
std::vector<int16_t> brightBehindBrickEdges(int dimX, int dimY, int dimZ, int axis = 0) {
    std::vector<int16_t> samples(size_t(dimX) * size_t(dimY) * size_t(dimZ), 0);
    const int dims[3] = {dimX, dimY, dimZ};
    for (int z = 0; z < dimZ; ++z) {
        for (int y = 0; y < dimY; ++y) {
            for (int x = 0; x < dimX; ++x) {
                const int at[3] = {x, y, z};
                const int along = at[axis];
                const int u = at[(axis + 1) % 3], v = at[(axis + 2) % 3];
                const bool inner = u >= 2 && u < dims[(axis + 1) % 3] - 2 && v >= 2 &&
                                   v < dims[(axis + 2) % 3] - 2;
                if (!inner || (along != 9 && along != 10 && along != 25)) continue;
                samples[size_t(x) + size_t(dimX) * (size_t(y) + size_t(dimY) * size_t(z))] =
                    int16_t(along == 10 ? 1500 : 3000 - 37 * ((u + v) % 9));
            }
        }
    }
    return samples;
}

struct Scene {
    const char* name;
    std::function<std::unique_ptr<VolData>()> make;
    std::vector<int> hitValues;          // first hit only
    int minimumLitFrames;                // so that equal black images cannot pass
    int height = 9;                      // a thin volume needs a row through its single layer
    std::vector<ControlPoint> points{};  // the transfer function, when not the common one
};

// Views: along -z, along -x and +x (quarter turns about y), along +y (quarter turn about x),
// oblique ones whose directions between them have each sign on each axis against each sign on
// the others (a ray's coordinates run up or down by the signs).
const std::vector<std::vector<Vector4>> kViews{
    {},
    {Vector4(0, 1, 0, kQuarter)},
    {Vector4(0, 1, 0, -kQuarter)},
    {Vector4(1, 0, 0, kQuarter)},
    {Vector4(0.3f, 1, -0.2f, 2.3f), Vector4(1, 0, 0.4f, 0.6f)},
    {Vector4(0, 1, 0, 0.3f), Vector4(1, 0, 0, 1.2f)},
    {Vector4(0, 1, 0, -0.3f), Vector4(1, 0, 0, -1.2f)},
    {Vector4(0, 1, 0, 2.6f), Vector4(1, 0, 0, -0.4f)},
};

class RayCasterIdentityTest : public ::testing::TestWithParam<Scene> {
protected:
    void SetUp() override { RayCaster::destroyInstance(); }
    void TearDown() override { RayCaster::destroyInstance(); }
};

}  // namespace

TEST_P(RayCasterIdentityTest, MatchesTheSequentialReferenceByteForByte) {
    const Scene& scene = GetParam();
    auto volume = scene.make();
    // Transparent up to 1000 (a long run of equal maximum-intensity pixels), a plateau of equal
    // colour and opacity from 2000 to 2600, opaque bone.
    std::vector<ControlPoint> points{point(1000, 0.0f, 0x000000), point(1300, 0.15f, 0x8CAAE6),
                                     point(2000, 0.5f, 0x2828DC), point(2600, 0.5f, 0x2828DC),
                                     point(3000, 0.95f, 0xF0FFFF)};
    if (!scene.points.empty()) points = scene.points;
    volume->buildTransferTable(0, 4095, points.data(), int(points.size()));
    const int width = 11, height = scene.height;
    // Threads 1, 2 and 3 with the best packet target, then 2 threads with the packets off and
    // with each other target this processor has.
    using Target = RayCaster::PacketTarget;
    const Target best = RayCaster::bestPacketTarget();
    std::vector<std::pair<int, Target>> runs{{1, best}, {2, best}, {3, best}, {2, Target::None}};
    for (Target target : RayCaster::packetTargets()) {
        if (target != best) runs.emplace_back(2, target);
    }
    int litFrames = 0;
    for (size_t view = 0; view < kViews.size(); ++view) {
        for (int mode : {1, 2, 3}) {
            for (bool trilinear : {false, true}) {
                for (bool light : {false, true}) {
                    if (mode == 2 && light) continue;  // maximum intensity is not shaded
                    for (float step : {0.01f, 0.25f, 1.0f, 8.0f}) {
                        for (int hitValue : mode == 1 ? scene.hitValues : std::vector<int>{0}) {
                            RayCaster::destroyInstance();
                            RayCaster* caster = RayCaster::instance();
                            caster->setVolume(volume.get());
                            caster->setImageSize(width, height);
                            caster->setMode(mode);
                            caster->setTrilinear(trilinear);
                            caster->setLight(light);
                            caster->setStepSize(step);
                            caster->setHitValue(hitValue);
                            for (const Vector4& r : kViews[view]) caster->rotate(r);
                            const std::vector<uint8_t> expected = ReferenceCaster(*caster).image();
                            for (size_t i = 0; i < expected.size(); i += 4) {
                                if (expected[i] != 0 || expected[i + 1] != 0) {
                                    ++litFrames;
                                    break;
                                }
                            }
                            uint64_t samples = 0;
                            for (RayCaster::Skipping skipping :
                                 {RayCaster::Skipping::Never, RayCaster::Skipping::Always}) {
                                caster->setSkipping(skipping);
                                for (size_t run = 0; run < runs.size(); ++run) {
                                    const auto [threads, target] = runs[run];
                                    caster->setThreadCount(threads);
                                    caster->setPacketTarget(target);
                                    caster->generateImage(false);
                                    ASSERT_EQ(std::memcmp(caster->getImage(), expected.data(),
                                                          expected.size()),
                                              0)
                                        << "view " << view << " mode " << mode << " trilinear "
                                        << trilinear << " light " << light << " step " << step
                                        << " hit value " << hitValue << " skipping "
                                        << int(skipping) << " threads " << threads << " packets "
                                        << int(caster->getPacketTarget());
                                    if (samples != 0) {
                                        ASSERT_EQ(caster->getSampleCount(), samples)
                                            << "view " << view << " mode " << mode << " step "
                                            << step << " skipping " << int(skipping);
                                    }
                                    samples = caster->getSampleCount();
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GE(litFrames, scene.minimumLitFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, RayCasterIdentityTest,
    ::testing::Values(
        Scene{"OddPhantom", [] { return RenderTestVolume::phantom(29, 23, 19); }, {1500}, 100},
        // Hit values equal to and one below the brightest voxel, which sits on brick corners.
        Scene{"NoisyAirWithBrightVoxels",
              [] { return RenderTestVolume::load(19, 17, 11, noisyAir(19, 17, 11)); },
              {3000, 2999, 2400, 2399, 60},
              40},
        Scene{"BrightBehindBrickEdges",
              [] { return RenderTestVolume::load(34, 13, 12, brightBehindBrickEdges(34, 13, 12)); },
              {1500},
              40},
        Scene{"BrightBehindBrickEdgesAlongY",
              [] {
                  return RenderTestVolume::load(13, 34, 12, brightBehindBrickEdges(13, 34, 12, 1));
              },
              {1500},
              40},
        Scene{"BrightBehindBrickEdgesAlongZ",
              [] {
                  return RenderTestVolume::load(12, 13, 34, brightBehindBrickEdges(12, 13, 34, 2));
              },
              {1500},
              40},
        Scene{"ThinInY",
              [] { return RenderTestVolume::load(17, 1, 13, pattern(17, 1, 13)); },
              {1100, 2999},
              10,
              17},
        Scene{"ThinInXAndZ",
              [] { return RenderTestVolume::load(1, 19, 1, noisyAir(1, 19, 1)); },
              {30},
              4},
        // Maximum intensity: under the common table every density up to 1003 gives the pixel of
        // a maximum of 0 (1004 is the first with an opacity), so every brick of this volume has
        // a maximum exactly one above the last density that keeps a ray's first pixel: no brick
        // may be skipped. First hit at 1003 and 1004 likewise sits on the bricks' maximum.
        Scene{"UniformJustAboveTheLastUnchangingDensity",
              [] {
                  return RenderTestVolume::load(
                      19, 17, 11, std::vector<int16_t>(size_t(19) * 17 * 11, int16_t(1004)));
              },
              {1003, 1004},
              10},
        // Only 999 has an opacity (a density takes the colour of the point above it).
        Scene{"SlabsJustAboveTheOnlyOpaqueDensity",
              [] { return RenderTestVolume::load(21, 18, 13, slabs(21, 18, 13, 1000)); },
              {999},
              10,
              9,
              {point(998, 0.0f, 0x000000), point(999, 0.4f, 0x000000), point(1000, 0.0f, 0xFFC080),
               point(4095, 0.0f, 0x000000)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A caster keeps what frames of one volume share; a frame after the volume was loaded anew into
// the same object is that of the new volume, in every mode the brick grid serves.
TEST(RayCasterReloadTest, FrameAfterANewLoadShowsTheNewVolume) {
    RayCaster::destroyInstance();
    auto volume = RenderTestVolume::phantom(29, 23, 19);
    std::vector<ControlPoint> points{point(1000, 0.0f, 0x000000), point(1300, 0.3f, 0x8CAAE6),
                                     point(3000, 0.95f, 0xF0FFFF)};
    RayCaster* caster = RayCaster::instance();
    caster->setVolume(volume.get());
    caster->setImageSize(13, 11);
    caster->setTrilinear(true);
    caster->setStepSize(0.25f);
    caster->setSkipping(RayCaster::Skipping::Always);
    caster->rotate(Vector4(0, 1, 0, 0.3f));
    volume->buildTransferTable(0, 4095, points.data(), int(points.size()));
    caster->prepareVolume();
    caster->setMode(3);
    caster->generateImage(false);
    RenderTestVolume::reload(*volume, 34, 13, 12, brightBehindBrickEdges(34, 13, 12));
    volume->buildTransferTable(0, 4095, points.data(), int(points.size()));
    for (int mode : {3, 2, 1}) {
        caster->setMode(mode);
        caster->generateImage(false);
        const std::vector<uint8_t> expected = ReferenceCaster(*caster).image();
        EXPECT_EQ(std::memcmp(caster->getImage(), expected.data(), expected.size()), 0)
            << "mode " << mode;
    }
    RayCaster::destroyInstance();
}
