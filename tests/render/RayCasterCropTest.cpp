// The crop box and the clipping plane: every fast path (brick leaps, packets of rays on each
// instruction set, 1 to 3 threads) against the plain sequential reference, which clips the rays
// by its own slab clipping; byte-identical images and identical sample counts over a table of
// regions in every mode, filter and light. Then: a region that cuts nothing casts today's frame;
// and where a crop is exactly the render of a volume emptied outside the box, it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "RayCaster.h"
#include "ReferenceCaster.h"
#include "RenderTestVolume.h"
#include "VolData.h"

namespace {

constexpr float kQuarter = 1.5707964f;
constexpr int kOpen = INT_MAX;

ControlPoint point(int density, float alpha, uint32_t rgb) {
    ControlPoint p;
    p.density = density;
    p.alpha = alpha;
    p.colour = rgb;
    return p;
}

// A table for the phantom: soft tissue faint, a plateau, opaque bone.
std::vector<ControlPoint> kPoints{point(1000, 0.0f, 0x000000), point(1300, 0.15f, 0x8CAAE6),
                                  point(2000, 0.5f, 0x2828DC), point(2600, 0.5f, 0x2828DC),
                                  point(3000, 0.95f, 0xF0FFFF)};

// The phantom's sides; the image has more pixels across than the volume has voxels, so that a
// one-voxel box is met by some ray.
constexpr int kDimX = 21, kDimY = 19, kDimZ = 17;
constexpr int kWidth = 29, kHeight = 27;

struct Region {
    const char* name;
    CropBox box;
    ClipPlane plane;
    int minimumLitFrames = 20;  // so that equal black images cannot pass
};

ClipPlane plane(float nx, float ny, float nz, float d) {
    return {true, nx, ny, nz, d};
}

// Bricks have 8 voxels a side: 7/8 and 15/16 are brick edges.
const Region kRegions[] = {
    // Met only by oblique rays (along an axis a ray's entry and exit coincide: no sample).
    {"OneVoxel", {5, 5, 12, 12, 8, 8}, {}, 1},  // bone
    {"SlabX", {7, 9, 0, kOpen, 0, kOpen}, {}},
    {"SlabY", {0, kOpen, 8, 8, 0, kOpen}, {}},
    {"SlabZ", {0, kOpen, 0, kOpen, 15, 16}, {}},
    {"BrickEdges", {8, 15, 0, 7, 8, kOpen}, {}},
    {"OffCentre", {2, 13, 9, 17, 1, 6}, {}},
    {"BoundsBeyondTheVolume", {15, 400, 0, 12, 3, 1000}, {}},
    {"OutsideTheVolume", {30, 40, 0, kOpen, 0, kOpen}, {}},
    {"PlaneKeepsXUpTo10", {}, plane(1, 0, 0, 10)},
    {"PlaneKeepsZFrom6", {}, plane(0, 0, -2, -12)},
    {"PlaneOblique", {}, plane(0.3f, -1, 0.7f, -2.5f)},
    {"PlaneThroughCorners", {}, plane(1, 1, 1, float(kDimX - 1))},
    {"PlaneCutsEverything", {}, plane(0, 1, 0, -3)},
    {"BoxAndPlane", {3, 17, 2, 16, 0, 12}, plane(-1, 0.5f, 1, 4)},
};

// Views: along -z, along -x and +x, along +y, and oblique ones with every sign on every axis.
const std::vector<std::vector<Vector4>> kViews{
    {},
    {Vector4(0, 1, 0, kQuarter)},
    {Vector4(0, 1, 0, -kQuarter)},
    {Vector4(1, 0, 0, kQuarter)},
    {Vector4(0.3f, 1, -0.2f, 2.3f), Vector4(1, 0, 0.4f, 0.6f)},
    {Vector4(0, 1, 0, -0.3f), Vector4(1, 0, 0, -1.2f)},
};

class RayCasterCropTest : public ::testing::TestWithParam<Region> {
protected:
    void SetUp() override { RayCaster::destroyInstance(); }
    void TearDown() override { RayCaster::destroyInstance(); }
};

// Whether any pixel has colour or opacity.
bool anyLit(const std::vector<uint8_t>& image) {
    for (uint8_t byte : image) {
        if (byte != 0 && byte != 255) return true;
    }
    for (size_t i = 0; i < image.size(); i += 4) {
        if (image[i] != 0 || image[i + 1] != 0 || image[i + 2] != 0) return true;
    }
    return false;
}

}  // namespace

TEST_P(RayCasterCropTest, EveryPathMatchesTheSequentialReferenceByteForByte) {
    const Region& region = GetParam();
    auto volume = RenderTestVolume::phantom(kDimX, kDimY, kDimZ);
    volume->buildTransferTable(0, 4095, kPoints.data(), int(kPoints.size()));
    using Target = RayCaster::PacketTarget;
    const Target best = RayCaster::bestPacketTarget();
    std::vector<std::pair<int, Target>> runs{{1, best}, {2, best}, {3, best}, {2, Target::None}};
    for (Target target : RayCaster::packetTargets()) {
        if (target != best) runs.emplace_back(2, target);
    }
    const bool cutsAll = std::string(region.name) == "OutsideTheVolume" ||
                         std::string(region.name) == "PlaneCutsEverything";
    int litFrames = 0, framesUnlikeTheWhole = 0;
    for (size_t view = 0; view < kViews.size(); ++view) {
        for (int mode : {1, 2, 3}) {
            for (bool trilinear : {false, true}) {
                for (bool light : {false, true}) {
                    if (mode == 2 && light) continue;  // maximum intensity is not shaded
                    for (float step : {0.25f, 1.0f}) {
                        RayCaster::destroyInstance();
                        RayCaster* caster = RayCaster::instance();
                        caster->setVolume(volume.get());
                        caster->setImageSize(kWidth, kHeight);
                        caster->setMode(mode);
                        caster->setTrilinear(trilinear);
                        caster->setLight(light);
                        caster->setStepSize(step);
                        caster->setHitValue(1500);
                        for (const Vector4& r : kViews[view]) caster->rotate(r);
                        const std::vector<uint8_t> whole = ReferenceCaster(*caster).image();
                        caster->setCropBox(region.box);
                        caster->setClipPlane(region.plane);
                        ReferenceCaster reference(*caster);
                        const std::vector<uint8_t> expected = reference.image();
                        litFrames += anyLit(expected) ? 1 : 0;
                        framesUnlikeTheWhole += expected != whole ? 1 : 0;
                        for (RayCaster::Skipping skipping :
                             {RayCaster::Skipping::Never, RayCaster::Skipping::Always}) {
                            caster->setSkipping(skipping);
                            for (const auto& [threads, target] : runs) {
                                caster->setThreadCount(threads);
                                caster->setPacketTarget(target);
                                caster->generateImage(false);
                                const std::string where =
                                    "view " + std::to_string(view) + " mode " +
                                    std::to_string(mode) + " trilinear " +
                                    std::to_string(trilinear) + " light " + std::to_string(light) +
                                    " step " + std::to_string(step) + " skipping " +
                                    std::to_string(int(skipping)) + " threads " +
                                    std::to_string(threads) + " packets " +
                                    std::to_string(int(caster->getPacketTarget()));
                                ASSERT_EQ(std::memcmp(caster->getImage(), expected.data(),
                                                      expected.size()),
                                          0)
                                    << where;
                                ASSERT_EQ(caster->getSampleCount(), reference.samples()) << where;
                            }
                        }
                    }
                }
            }
        }
    }
    // The region shows something and changes the picture (or, cutting everything, shows
    // nothing at all).
    if (cutsAll) {
        EXPECT_EQ(litFrames, 0);
    } else {
        EXPECT_GE(litFrames, region.minimumLitFrames);
    }
    EXPECT_GE(framesUnlikeTheWhole, 20);
}

INSTANTIATE_TEST_SUITE_P(Regions, RayCasterCropTest, ::testing::ValuesIn(kRegions),
                         [](const auto& info) { return std::string(info.param.name); });

// A box of the whole volume, given exactly or with bounds beyond it, and a plane that leaves
// every voxel: the frame of no crop at all, pixels and sample count, on every path.
TEST(RayCasterCropIdentityTest, ARegionThatCutsNothingCastsTheUncroppedFrame) {
    RayCaster::destroyInstance();
    auto volume = RenderTestVolume::phantom(kDimX, kDimY, kDimZ);
    volume->buildTransferTable(0, 4095, kPoints.data(), int(kPoints.size()));
    const Region uncut[] = {
        {"ExactBox", {0, kDimX - 1, 0, kDimY - 1, 0, kDimZ - 1}, {}},
        {"PlaneBeyondTheVolume", {}, plane(1, 1, 1, 1000)},
        {"PlaneOff", {0, kDimX - 1, 0, kDimY - 1, 0, kDimZ - 1}, {false, 1, 0, 0, -1000}},
        {"BoxBeyondAndPlaneFarBehind", {0, 5000, 0, 5000, 0, kOpen}, plane(0, 0, -1, 50)},
    };
    using Target = RayCaster::PacketTarget;
    std::vector<Target> targets{Target::None};
    for (Target target : RayCaster::packetTargets()) targets.push_back(target);
    for (size_t view = 0; view < kViews.size(); ++view) {
        for (int mode : {1, 2, 3}) {
            for (bool trilinear : {false, true}) {
                RayCaster::destroyInstance();
                RayCaster* caster = RayCaster::instance();
                caster->setVolume(volume.get());
                caster->setImageSize(kWidth, kHeight);
                caster->setMode(mode);
                caster->setTrilinear(trilinear);
                caster->setLight(true);
                caster->setStepSize(0.25f);
                caster->setHitValue(1500);
                for (const Vector4& r : kViews[view]) caster->rotate(r);
                for (RayCaster::Skipping skipping :
                     {RayCaster::Skipping::Never, RayCaster::Skipping::Always}) {
                    caster->setSkipping(skipping);
                    for (Target target : targets) {
                        caster->setPacketTarget(target);
                        caster->setCropBox(CropBox());
                        caster->setClipPlane(ClipPlane());
                        caster->generateImage(false);
                        const std::vector<uint8_t> today(caster->getImage(),
                                                         caster->getImage() + kWidth * kHeight * 4);
                        const uint64_t samples = caster->getSampleCount();
                        for (const Region& region : uncut) {
                            caster->setCropBox(region.box);
                            caster->setClipPlane(region.plane);
                            caster->generateImage(false);
                            ASSERT_EQ(std::memcmp(caster->getImage(), today.data(), today.size()),
                                      0)
                                << region.name << " view " << view << " mode " << mode
                                << " trilinear " << trilinear << " packets " << int(target);
                            ASSERT_EQ(caster->getSampleCount(), samples) << region.name;
                        }
                    }
                }
            }
        }
    }
}

// A crop is the render of the volume emptied (densities 0, which the table below shows as a
// missed ray's opaque black) outside the box, where
// the two marches read the same voxels: maximum intensity, nearest voxels, step 1, views along
// the axes exactly. The ray through the emptied volume starts at the volume's entry and the cropped
// ray at the box's, a whole number of steps further on (up to the rounding of the step, far below
// half a voxel here), so both visit the same voxels inside the box, and empty voxels add nothing
// to a maximum. The box's last layer along the rays holds the data's smallest density: a march of
// length L takes samples while k * step < L, and across whole layers with step 1 L is a whole
// number up to rounding, so whether the exit layer is sampled rests on the rounding of L (the
// volume's own last layer likewise).
// It is not exact elsewhere, by design:
// - trilinear samples near a face blend voxels on both sides of it (the emptied volume blends in
//   zeros where the crop reads the real neighbours);
// - oblique views and other steps put the cropped march's samples at another phase than the
//   whole march's (the step is a little shorter than its nominal length, so the rounding of
//   positions near a layer boundary differs), and nearest samples round to other voxels;
// - first hit and composite shade with the stored gradients, which the crop keeps as the whole
//   volume has them, while the emptied volume's gradients at the faces see the zeros.
// Views exactly along -z, -x, +x and +y (rows of the rotation block). A turn by a float quarter
// leaves direction components of about 1e-7 on the other axes, and a ray that runs less than half
// a voxel outside a face of the box of voxel centres, nearly along it, then leaves that slab
// far behind or ahead: the clipping takes it for a miss (as the volume's own faces do), while the
// emptied volume's ray reads the voxels of the box's outer layer.
const float kAxisViews[][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                               {0, 0, 1, 0, 1, 0, -1, 0, 0},
                               {0, 0, -1, 0, 1, 0, 1, 0, 0},
                               {1, 0, 0, 0, 0, -1, 0, 1, 0}};

TEST(RayCasterCropEquivalenceTest, MaximumIntensityEqualsTheVolumeEmptiedOutsideTheBox) {
    RayCaster::destroyInstance();
    std::vector<int16_t> samples(size_t(kDimX) * kDimY * kDimZ);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(2 + (i * 977) % 2999);
    // A density takes the colour of the point above it: 0 and 1 are opaque black.
    std::vector<ControlPoint> points{point(0, 1.0f, 0x000000), point(1, 1.0f, 0x000000),
                                     point(2, 0.2f, 0x0000FF), point(3000, 0.9f, 0xFFFF00)};
    const CropBox boxes[] = {
        {4, 11, 3, 15, 2, 9}, {10, 11, 0, kOpen, 15, 16}, {0, 6, 12, 18, 0, 1}};
    int compared = 0;
    for (const CropBox& box : boxes) {
        for (size_t view = 0; view < std::size(kAxisViews); ++view) {
            RayCaster::destroyInstance();
            RayCaster* caster = RayCaster::instance();
            caster->setImageSize(kWidth, kHeight);
            caster->setMode(2);
            caster->setStepSize(1.0f);
            Matrix4 matrix;
            for (int i = 0; i < 9; ++i) matrix.at(i / 3, i % 3) = kAxisViews[view][i];
            caster->setViewMatrix(matrix);
            // The direction as the camera forms it: the view's third column times -4h.
            const float along[3] = {-matrix.at(0, 2), -matrix.at(1, 2), -matrix.at(2, 2)};
            int axis = 0;
            for (int a = 1; a < 3; ++a) {
                if (std::fabs(along[a]) > std::fabs(along[axis])) axis = a;
            }
            const int low[3] = {box.x0, box.y0, box.z0};
            const int high[3] = {std::min(box.x1, kDimX - 1), std::min(box.y1, kDimY - 1),
                                 std::min(box.z1, kDimZ - 1)};
            // The box's last layer along the rays holds the smallest density of the data, 2,
            // which no maximum can hinge on.
            const int lastLayer = along[axis] < 0 ? low[axis] : high[axis];
            std::vector<int16_t> layered = samples, emptied = samples;
            for (int z = 0; z < kDimZ; ++z) {
                for (int y = 0; y < kDimY; ++y) {
                    for (int x = 0; x < kDimX; ++x) {
                        const int at[3] = {x, y, z};
                        bool inBox = true;
                        for (int a = 0; a < 3; ++a)
                            inBox = inBox && at[a] >= low[a] && at[a] <= high[a];
                        const size_t i =
                            size_t(x) + size_t(kDimX) * (size_t(y) + size_t(kDimY) * z);
                        if (inBox && at[axis] == lastLayer) layered[i] = emptied[i] = 2;
                        if (!inBox) emptied[i] = 0;
                    }
                }
            }
            auto full = RenderTestVolume::load(kDimX, kDimY, kDimZ, layered);
            full->buildTransferTable(0, 4095, points.data(), int(points.size()));
            auto masked = RenderTestVolume::load(kDimX, kDimY, kDimZ, emptied);
            masked->buildTransferTable(0, 4095, points.data(), int(points.size()));
            caster->setVolume(masked.get());
            caster->generateImage(false);
            const std::vector<uint8_t> expected(caster->getImage(),
                                                caster->getImage() + kWidth * kHeight * 4);
            caster->setVolume(full.get());
            caster->setCropBox(box);
            caster->generateImage(false);
            for (size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(caster->getImage()[i], expected[i])
                    << "box " << box.x0 << ".." << box.x1 << " view " << view << " pixel "
                    << i / 4 % kWidth << ", " << i / 4 / kWidth << " channel " << i % 4;
            }
            caster->setCropBox(CropBox());
            caster->generateImage(false);
            // The whole volume looks otherwise: the comparison sees the crop.
            EXPECT_NE(std::memcmp(caster->getImage(), expected.data(), expected.size()), 0);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 12);
}
