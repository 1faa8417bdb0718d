// The distributed ray caster inside one MPI job (run under mpirun with 2 and 3 ranks): every
// frame is compared byte for byte with the single-process ray caster on the whole volume, the
// slabs' samples and gradients with the loader's, the reduced histogram with the loader's, and
// a failure on one rank must reach every rank.
#include <gtest/gtest.h>
#include <mpi.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DistRayCaster.h"
#include "DistRender.h"
#include "MpiSession.h"
#include "Phantom.h"
#include "ProgressSink.h"
#include "RayCaster.h"
#include "SlabVolume.h"
#include "VolData.h"

namespace fs = std::filesystem;

namespace {

int worldRank() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int worldSize() {
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

// A folder that rank 0 creates and every rank knows.
std::string sharedFolder() {
    static std::string folder;
    if (!folder.empty()) return folder;
    char path[256] = {};
    if (worldRank() == 0) {
        std::string pattern = ::testing::TempDir() + "tessaron-dist-XXXXXX";
        std::strncpy(path, ::mkdtemp(pattern.data()), sizeof path - 1);
    }
    MPI_Bcast(path, sizeof path, MPI_CHAR, 0, MPI_COMM_WORLD);
    folder = path;
    return folder;
}

// Rank 0 writes the file, every rank gets its path once it exists.
std::string sharedVolume(const std::string& name, int dimX, int dimY, int dimZ,
                         const std::vector<int16_t>& samples) {
    const std::string path = sharedFolder() + "/" + name;
    int written = 1;
    if (worldRank() == 0) written = writeVolumeFile(path, dimX, dimY, dimZ, samples) ? 1 : 0;
    MPI_Bcast(&written, 1, MPI_INT, 0, MPI_COMM_WORLD);
    EXPECT_EQ(written, 1) << path;
    return path;
}

// Densities that change in every direction, with values across the whole range and sharp steps,
// so gradients and trilinear cells differ from voxel to voxel across the slab boundaries.
std::vector<int16_t> rugged(int dimX, int dimY, int dimZ) {
    std::vector<int16_t> s(size_t(dimX) * dimY * dimZ);
    uint32_t state = 12345;
    for (size_t i = 0; i < s.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const int x = int(i % dimX), y = int(i / dimX % dimY), z = int(i / dimX / dimY);
        const double r = std::sqrt(double((x - dimX / 2) * (x - dimX / 2) +
                                          (y - dimY / 2) * (y - dimY / 2) +
                                          (z - dimZ / 2) * (z - dimZ / 2)));
        const int base = r < dimX / 3.0 ? 2600 : (r < dimX / 2.2 ? 1200 : 200);
        s[i] = int16_t(std::min(4095, base + int(state >> 22)));
    }
    return s;
}

// Empty space with bright planes in the first and the last layer of slabs (at z 7, 8, 11, 12,
// 15, 16: the slab boundaries of two and three ranks over 24 layers), each over part of the x
// range, inside bricks that the slabs share: a leap that does not end at its slab's boundary
// passes over the plane behind it.
std::vector<int16_t> planes(int dimX, int dimY, int dimZ) {
    std::vector<int16_t> s(size_t(dimX) * dimY * dimZ, 0);
    const int layers[] = {7, 8, 11, 12, 15, 16};
    for (int k = 0; k < 6; ++k) {
        const int z = layers[k];
        if (z >= dimZ) continue;
        for (int y = 2; y < dimY - 2; ++y) {
            for (int x = (k % 3) * dimX / 4; x < (k % 3 + 2) * dimX / 4; ++x) {
                s[size_t(x) + size_t(dimX) * (size_t(y) + size_t(dimY) * size_t(z))] =
                    int16_t(2500 + 250 * k + 7 * (x % 5));
            }
        }
    }
    return s;
}

// Empty space with small bright planes just beyond the part of a shared brick that the slab
// before (in either ray direction) holds, for two ranks (slabs [0, 13), [13, 27)) and three
// ([0, 9), [9, 18), [18, 27)), each in a corner column of its own: the leaping slab's part of
// the brick is empty there, so a leap whose box runs on past the slab's boundary passes over
// the plane.
std::vector<int16_t> deepPlanes() {
    const int dimX = 29, dimY = 25, dimZ = 27;
    std::vector<int16_t> s(size_t(dimX) * dimY * dimZ, 0);
    struct Plane {
        int x0, y0, z;
    };
    // Towards larger z, 2 ranks: 15; towards smaller z, 2 ranks: 10; towards larger z, 3 ranks:
    // 13 and 22; towards smaller z, 3 ranks: 8 and 17.
    const Plane planes[] = {{0, 0, 15}, {17, 0, 10}, {0, 17, 13}, {0, 17, 22}, {17, 17, 8},
                            {17, 17, 17}};
    for (const Plane& p : planes) {
        for (int y = p.y0; y < p.y0 + 8; ++y) {
            for (int x = p.x0; x < std::min(dimX, p.x0 + 8); ++x) {
                s[size_t(x) + size_t(dimX) * (size_t(y) + size_t(dimY) * size_t(p.z))] =
                    int16_t(2600 + 40 * p.z);
            }
        }
    }
    return s;
}

ControlPoint point(int density, float alpha, uint32_t rgb) {
    ControlPoint p;
    p.density = density;
    p.alpha = alpha;
    p.colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    return p;
}

struct View {
    const char* name;
    std::vector<Vector4> rotations;
};

// Rays towards smaller z, towards larger z, nearly parallel to the slabs, and two oblique ones.
const std::vector<View>& views() {
    static const std::vector<View> all = {
        {"front", {}},
        {"back", {Vector4(0, 1, 0, 3.14159265f)}},
        {"side", {Vector4(0, 1, 0, 1.57079633f)}},
        {"oblique", {Vector4(1, 0.4f, 0, 0.6f), Vector4(0, 0, 1, 0.3f)}},
        {"steep", {Vector4(0.2f, 1, 0.1f, 2.5f)}},
    };
    return all;
}

struct Settings {
    int mode;
    bool trilinear;
    bool light;
    float step;
    int hitValue;
    int width, height;
};

// What a frame's comparison found, gathered on rank 0.
struct Comparison {
    size_t differing = 0;
    size_t lit = 0;  // pixels that are not plain black
    uint64_t handedBack = 0;
};

// Casts the frame across the ranks and, on rank 0, with the single-process ray caster.
Comparison compareFrame(const std::string& path, const Settings& s, const View& view,
                        const std::vector<ControlPoint>& points, int rangeStart, int rangeEnd,
                        const CropBox& crop = CropBox(), const ClipPlane& clip = ClipPlane()) {
    SlabVolume slab;
    std::string error;
    const bool read = slab.readHeader(path, error) &&
                      slab.readSlab(worldRank(), worldSize(),
                                    slabNeedsFor(s.mode, s.trilinear), error);
    EXPECT_TRUE(read) << error;

    VolData tableHolder;
    tableHolder.setGreyRamp(0, kMaxDensity);
    std::vector<ControlPoint> sorted = points;
    if (!points.empty()) {
        tableHolder.buildTransferTable(rangeStart, rangeEnd, sorted.data(), int(sorted.size()));
    }
    RayCaster* caster = RayCaster::instance();
    for (const Vector4& r : view.rotations) caster->rotate(r);

    DistFrame frame;
    frame.width = s.width;
    frame.height = s.height;
    frame.mode = s.mode;
    frame.stepSize = s.step;
    frame.hitValue = s.hitValue;
    frame.trilinear = s.trilinear;
    frame.light = s.light;
    frame.viewMatrix = caster->getViewMatrix();
    frame.table = tableHolder.getTransferTable();
    frame.threads = 1;
    frame.crop = crop;
    frame.clip = clip;
    // Without leaps over bricks, with them one ray at a time, and in packets on every target
    // this processor has.
    std::vector<DistFrameResult> results;
    frame.skipping = DistFrame::Skipping::Never;
    results.push_back(castDistributed(slab, frame, MPI_COMM_WORLD, nullptr));
    frame.skipping = DistFrame::Skipping::Always;
    std::vector<RayCaster::PacketTarget> targets = RayCaster::packetTargets();
    targets.insert(targets.begin(), RayCaster::PacketTarget::None);
    for (RayCaster::PacketTarget target : targets) {
        frame.packetTarget = target;
        results.push_back(castDistributed(slab, frame, MPI_COMM_WORLD, nullptr));
    }

    Comparison c;
    if (worldRank() == 0) {
        VolData whole;
        EXPECT_TRUE(whole.loadFile(path));
        std::vector<ControlPoint> again = points;
        if (!points.empty()) {
            whole.buildTransferTable(rangeStart, rangeEnd, again.data(), int(again.size()));
        }
        caster->setVolume(&whole);
        caster->setImageSize(s.width, s.height);
        caster->setMode(s.mode);
        caster->setStepSize(s.step);
        caster->setHitValue(s.hitValue);
        caster->setTrilinear(s.trilinear);
        caster->setLight(s.light);
        caster->setThreadCount(1);
        caster->setCropBox(crop);
        caster->setClipPlane(clip);
        caster->generateImage(false);
        const uint8_t* expected = caster->getImage();
        const uint64_t expectedSamples = caster->getSampleCount();
        for (const DistFrameResult& result : results) {
            EXPECT_EQ(result.image.size(), size_t(s.width) * s.height * 4);
            for (size_t p = 0; p + 3 < result.image.size(); p += 4) {
                if (std::memcmp(expected + p, result.image.data() + p, 4) != 0) ++c.differing;
            }
            // Every position a ray visits counts, also where it leaps.
            EXPECT_EQ(result.samples, expectedSamples);
            c.handedBack += result.handedBack;
        }
        for (size_t p = 0; p + 3 < results[0].image.size(); p += 4) {
            if (expected[p] | expected[p + 1] | expected[p + 2]) ++c.lit;
        }
    }
    RayCaster::destroyInstance();
    return c;
}

class DistFrameTest : public ::testing::TestWithParam<Settings> {};

TEST_P(DistFrameTest, EveryViewMatchesTheSingleProcessImage) {
    const Settings s = GetParam();
    // Odd sizes: slabs of unequal thickness, and x and y sizes that differ from z.
    const std::string rugged23 = sharedVolume("rugged.dat", 23, 19, 17, rugged(23, 19, 17));
    const std::string head = sharedVolume("head.dat", 33, 31, 27, generatePhantom(33, 31, 27));
    const std::string layered = sharedVolume("planes.dat", 29, 25, 24, planes(29, 25, 24));
    const std::string deep = sharedVolume("deep.dat", 29, 25, 27, deepPlanes());
    // Semi-transparent material, so composite rays collect colour in several slabs.
    const std::vector<ControlPoint> points = {point(900, 0.05f, 0xff8800),
                                              point(2000, 0.2f, 0x3366ff),
                                              point(3100, 0.7f, 0xffffff)};
    uint64_t handedBack = 0;
    for (const std::string& path : {rugged23, head, layered, deep}) {
        for (const View& view : views()) {
            for (bool withPoints : {false, true}) {
                const Comparison c = compareFrame(path, s, view,
                                                  withPoints ? points : std::vector<ControlPoint>{},
                                                  300, 4095);
                // Composite through the grey ramp stops at the first sample, opaque black air
                // in the head; there is nothing more to see.
                const bool black = s.mode == 3 && !withPoints && path == head;
                // Planes seen edge-on, or a first hit above the planes' densities.
                const bool sparse = path == layered || path == deep;
                if (worldRank() == 0) {
                    EXPECT_EQ(c.differing, 0u) << path << " view " << view.name
                                               << (withPoints ? " with points" : "");
                    if (!black && !sparse) {
                        EXPECT_GT(c.lit, size_t(s.width * s.height / 20))
                            << "the frame shows too little to compare: " << path << " "
                            << view.name << (withPoints ? " with points" : "");
                    }
                }
                handedBack += c.handedBack;
            }
        }
    }
    // First hits refined into the slab before: the pixel is finished by that slab's rank.
    if (worldRank() == 0 && s.mode == 1 && s.trilinear) {
        EXPECT_GT(handedBack, 0u);
    }
}

std::string settingsName(const ::testing::TestParamInfo<Settings>& info) {
    const Settings& s = info.param;
    const char* modes[] = {"", "FirstHit", "MaxIntensity", "Composite"};
    std::string name = modes[s.mode];
    name += s.trilinear ? "Trilinear" : "Nearest";
    name += s.light ? "Light" : "";
    if (s.step != 1.0f) name += "Step" + std::to_string(int(s.step * 100));
    if (s.width != s.height) name += "Wide";
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DistFrameTest,
    ::testing::Values(Settings{1, false, false, 1.0f, 1500, 48, 48},
                      Settings{1, false, true, 1.0f, 1500, 48, 48},
                      Settings{1, true, false, 1.0f, 1500, 48, 48},
                      Settings{1, true, true, 1.0f, 1500, 48, 48},
                      Settings{2, false, false, 1.0f, 2047, 48, 48},
                      Settings{2, false, true, 1.0f, 2047, 48, 48},
                      Settings{2, true, false, 1.0f, 2047, 48, 48},
                      Settings{2, true, true, 1.0f, 2047, 48, 48},
                      Settings{3, false, false, 1.0f, 2047, 48, 48},
                      Settings{3, false, true, 1.0f, 2047, 48, 48},
                      Settings{3, true, false, 1.0f, 2047, 48, 48},
                      Settings{3, true, true, 1.0f, 2047, 48, 48},
                      // Steps longer than a slab, shorter than a voxel, and a wide image.
                      Settings{1, true, true, 7.5f, 1500, 40, 40},
                      Settings{3, true, false, 0.3f, 2047, 40, 40},
                      Settings{3, false, true, 1.0f, 2047, 61, 23}),
    settingsName);

// Cropped frames: a box whose faces lie inside a slab and across the slabs' borders (the ray
// starts on the first slab in ray order, maybe beyond its layers), a box within one slab, an
// oblique plane, and both: the same pixels and sample counts as the single process.
TEST(DistCropTest, CroppedFramesMatchTheSingleProcessImage) {
    const std::string head = sharedVolume("head.dat", 33, 31, 27, generatePhantom(33, 31, 27));
    const std::vector<ControlPoint> points = {point(900, 0.05f, 0xff8800),
                                              point(2000, 0.2f, 0x3366ff),
                                              point(3100, 0.7f, 0xffffff)};
    struct Region {
        const char* name;
        CropBox box;
        ClipPlane plane;
    };
    const Region regions[] = {
        {"box", {5, 27, 3, 22, 4, 20}, {}},
        {"thin box", {0, 40, 10, 20, 14, 15}, {}},
        {"plane", {}, {true, 0.4f, -1.0f, 0.8f, 3.0f}},
        {"box and plane", {2, 30, 6, 28, 0, 25}, {true, -0.2f, 0.3f, -1.0f, -9.5f}},
    };
    const Settings settings[] = {{1, false, true, 1.0f, 1500, 40, 40},
                                 {1, true, false, 1.0f, 1500, 40, 40},
                                 {2, true, false, 1.0f, 2047, 40, 40},
                                 {3, false, true, 1.0f, 2047, 40, 40},
                                 {3, true, false, 0.5f, 2047, 40, 40}};
    for (const Region& region : regions) {
        size_t lit = 0;
        for (const Settings& s : settings) {
            for (const View& view : views()) {
                const Comparison c =
                    compareFrame(head, s, view, points, 300, 4095, region.box, region.plane);
                if (worldRank() == 0) {
                    EXPECT_EQ(c.differing, 0u) << region.name << " mode " << s.mode
                                               << " trilinear " << s.trilinear << " view "
                                               << view.name;
                }
                lit += c.lit;
            }
        }
        if (worldRank() == 0) EXPECT_GT(lit, 500u) << region.name;
    }
}

// Records what rank 0 reports.
struct RecordingProgress : ProgressSink {
    std::vector<std::string> labels;
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> positions;
    void setLabelText(const std::string& text) override { labels.push_back(text); }
    void setRange(int minimum, int maximum) override { ranges.emplace_back(minimum, maximum); }
    void setPosition(int position) override { positions.push_back(position); }
};

TEST(DistProgressTest, RankZeroReportsTheWholeFrameTileByTile) {
    const std::string path = sharedVolume("progress.dat", 21, 17, 19, rugged(21, 17, 19));
    SlabVolume slab;
    std::string error;
    EXPECT_TRUE(slab.readHeader(path, error) &&
                slab.readSlab(worldRank(), worldSize(), SlabNeeds::Densities, error));
    VolData tableHolder;
    tableHolder.setGreyRamp(0, kMaxDensity);
    // Rank 0 holds the first slab in ray order, then the last.
    for (const View& view : {views()[1], views()[0]}) {
        RayCaster* caster = RayCaster::instance();
        for (const Vector4& r : view.rotations) caster->rotate(r);
        DistFrame frame;
        frame.width = 30;
        frame.height = 77;
        frame.mode = 2;
        frame.viewMatrix = caster->getViewMatrix();
        frame.table = tableHolder.getTransferTable();
        RayCaster::destroyInstance();
        RecordingProgress progress;
        castDistributed(slab, frame, MPI_COMM_WORLD, worldRank() == 0 ? &progress : nullptr);
        if (worldRank() == 0) {
            EXPECT_EQ(progress.labels,
                      (std::vector<std::string>{"Generating image...", "Progress"}));
            EXPECT_EQ(progress.ranges, (std::vector<std::pair<int, int>>{{0, 76}}));
            if (progress.positions.size() < 3) {
                ADD_FAILURE() << view.name << ": " << progress.positions.size() << " positions";
                continue;  // the next frame is collective: no early return
            }
            // Rising tile by tile to the last row, then back to 0.
            EXPECT_EQ(progress.positions.back(), 0);
            EXPECT_EQ(progress.positions[progress.positions.size() - 2], 76);
            for (size_t i = 1; i + 1 < progress.positions.size(); ++i) {
                EXPECT_GT(progress.positions[i], progress.positions[i - 1]) << view.name;
            }
        }
    }
}

TEST(DistSlabTest, SlabsHoldTheLoadersSamplesAndGradientsWithTheirGhosts) {
    const std::string path = sharedVolume("rugged-slab.dat", 13, 11, 17, rugged(13, 11, 17));
    VolData whole;
    ASSERT_TRUE(whole.loadFile(path));
    for (SlabNeeds needs : {SlabNeeds::Densities, SlabNeeds::TrilinearDensities,
                            SlabNeeds::Gradients, SlabNeeds::TrilinearGradients}) {
        SlabVolume slab;
        std::string error;
        ASSERT_TRUE(slab.readHeader(path, error) &&
                    slab.readSlab(worldRank(), worldSize(), needs, error))
            << error;
        const bool gradients = needs == SlabNeeds::Gradients || needs == SlabNeeds::TrilinearGradients;
        const bool trilinear =
            needs == SlabNeeds::TrilinearDensities || needs == SlabNeeds::TrilinearGradients;
        const int ahead = (gradients ? 1 : 0) + (trilinear ? 1 : 0);
        EXPECT_EQ(slab.sampleBegin, std::max(0, slab.slabBegin - (gradients ? 1 : 0)));
        EXPECT_EQ(slab.sampleEnd, std::min(17, slab.slabEnd + ahead));
        EXPECT_EQ(slab.gradientEnd - slab.gradientBegin,
                  gradients ? std::min(17, slab.slabEnd + (trilinear ? 1 : 0)) - slab.slabBegin : 0);
        for (int z = slab.sampleBegin; z < slab.sampleEnd; ++z) {
            for (int y = 0; y < 11; ++y) {
                for (int x = 0; x < 13; ++x) {
                    ASSERT_EQ(slab.voxel(float(x), float(y), float(z)), whole.getVoxel(x, y, z))
                        << x << "," << y << "," << z;
                }
            }
        }
        for (int z = slab.gradientBegin; z < slab.gradientEnd; ++z) {
            for (int y = 0; y < 11; ++y) {
                for (int x = 0; x < 13; ++x) {
                    const Vector3 a = slab.gradient(x, y, z), b = whole.getGradient(x, y, z);
                    ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z)
                        << "gradient " << x << "," << y << "," << z;
                }
            }
        }
    }
}

// Every slab need, also those that read ghost layers beyond the slab: out-of-range samples lie in
// every layer, so ghosts hold some too, and they are counted once, by the rank that owns them.
TEST(DistSlabTest, HistogramAndClampCountAreTheWholeVolumes) {
    std::vector<int16_t> samples = rugged(9, 7, 15);
    uint64_t outside = 0;
    for (size_t i = 0; i < samples.size(); i += 17) {
        samples[i] = int16_t(i % 2 == 0 ? -20 - int(i % 300) : 4096 + int(i % 5000));
        ++outside;
    }
    samples[samples.size() - 1] = -1;
    ++outside;
    const std::string path = sharedVolume("clamped.dat", 9, 7, 15, samples);
    VolData whole;
    const bool loaded = whole.loadFile(path);
    EXPECT_TRUE(loaded);
    for (SlabNeeds needs : {SlabNeeds::Densities, SlabNeeds::TrilinearDensities,
                            SlabNeeds::Gradients, SlabNeeds::TrilinearGradients}) {
        SlabVolume slab;
        std::string error;
        // No early return before the collective below: the other ranks would wait for this one.
        EXPECT_TRUE(slab.readHeader(path, error) &&
                    slab.readSlab(worldRank(), worldSize(), needs, error));
        const GlobalHistogram histogram = reduceHistogram(slab, MPI_COMM_WORLD);
        EXPECT_EQ(histogram.clamped, outside) << "needs " << int(needs);
        for (int d = 0; loaded && d < kDensityCount; ++d) {
            ASSERT_EQ(histogram.bins[size_t(d)], whole.getHistogram()[d])
                << "density " << d << ", needs " << int(needs);
        }
    }
}

// Bins scaled against a most frequent density that occurs many times, and counts of every size
// below it: a scale formed slightly differently from the loader's (another constant's rounding,
// float in place of double) changes the last bit of many bins.
TEST(DistSlabTest, HistogramOfADominantDensityIsTheLoadersBitForBit) {
    const int dimX = 64, dimY = 48, dimZ = 40;
    std::vector<int16_t> samples(size_t(dimX) * dimY * dimZ, 1000);
    uint32_t state = 99;
    for (size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // Two thirds the dominant density; the rest spread with counts from one to hundreds.
        if (state % 3 == 0) samples[i] = int16_t((state >> 8) % (1 + (state >> 20) % 4096));
    }
    const std::string path = sharedVolume("dominant.dat", dimX, dimY, dimZ, samples);
    SlabVolume slab;
    std::string error;
    EXPECT_TRUE(slab.readHeader(path, error) &&
                slab.readSlab(worldRank(), worldSize(), SlabNeeds::TrilinearGradients, error));
    const GlobalHistogram histogram = reduceHistogram(slab, MPI_COMM_WORLD);
    VolData whole;
    ASSERT_TRUE(whole.loadFile(path));
    EXPECT_EQ(histogram.bins[1000], 50.0f);
    size_t fractional = 0;
    for (int d = 0; d < kDensityCount; ++d) {
        uint32_t a, b;
        std::memcpy(&a, &histogram.bins[size_t(d)], 4);
        std::memcpy(&b, &whole.getHistogram()[d], 4);
        ASSERT_EQ(a, b) << "density " << d << ": " << histogram.bins[size_t(d)] << " against "
                        << whole.getHistogram()[d];
        if (b != 0 && whole.getHistogram()[d] != std::floor(whole.getHistogram()[d])) {
            ++fractional;
        }
    }
    // Enough bins whose value is rounded to compare.
    EXPECT_GT(fractional, 1000u);
}

TEST(DistSlabLayoutTest, SlabsCoverTheLayersOnceAndOwnersMatch) {
    for (int dimZ : {2, 5, 6, 17, 128, 2049}) {
        for (int ranks = 1; ranks <= 16; ++ranks) {
            const SlabLayout layout{dimZ, ranks};
            EXPECT_EQ(layout.begin(0), 0);
            EXPECT_EQ(layout.end(ranks - 1), dimZ);
            for (int r = 0; r < ranks; ++r) {
                const int thickness = layout.end(r) - layout.begin(r);
                EXPECT_GE(thickness, dimZ / ranks);
                EXPECT_LE(thickness, dimZ / ranks + 1);
                for (int z = layout.begin(r); z < layout.end(r); ++z) {
                    ASSERT_EQ(layout.owner(z), r) << dimZ << " layers, " << ranks << " ranks";
                }
            }
            EXPECT_EQ(layout.owner(-3), layout.owner(0));
            EXPECT_EQ(layout.owner(dimZ + 4), ranks - 1);
            EXPECT_EQ(layout.thickEnough(), dimZ >= 2 * ranks);
        }
    }
}

TEST(DistAgreementTest, AFailureOnTheLastRankEndsEveryRankWithItsReason) {
    const std::string good = sharedVolume("good.dat", 5, 5, 8, rugged(5, 5, 8));
    const int last = worldSize() - 1;
    const std::string path = worldRank() == last ? sharedFolder() + "/missing.dat" : good;
    SlabVolume slab;
    std::string message;
    const bool ok = slab.readHeader(path, message);
    EXPECT_EQ(ok, worldRank() != last);
    const bool all = agreeOnSuccess(MPI_COMM_WORLD, ok, message);
    EXPECT_FALSE(all);
    if (worldRank() == 0) {
        EXPECT_EQ(message, "rank " + std::to_string(last) + ": cannot open volume '" +
                               sharedFolder() + "/missing.dat': No such file or directory");
    }
    // With every rank successful, all agree and nothing is reported.
    std::string none;
    EXPECT_TRUE(agreeOnSuccess(MPI_COMM_WORLD, true, none));
    EXPECT_TRUE(none.empty());
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (worldRank() != 0) {
        auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
    }
    int failed = RUN_ALL_TESTS();
    int anyFailed = 0;
    MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (worldRank() == 0) fs::remove_all(sharedFolder());
    MPI_Finalize();
    return anyFailed;
}
