#include "DistRayCaster.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "CropClip.h"
#include "GridSampling.h"
#include "MpiSession.h"
#include "PixelRGBA.h"
#include "ProgressSink.h"
#include "SlabBrickGrid.h"
#include "SlabPackets.h"
#include "SlabRays.h"
#include "Vector4.h"

namespace {

constexpr int kTagRays = 1;
constexpr int kTagProgress = 2;
constexpr int kTagImage = 3;
// The image is combined in pieces of this size.
constexpr size_t kCombinePieceBytes = size_t(4) << 20;
// Rays per tile: small enough that the pipeline fills quickly and a message stays a few
// megabytes, large enough that a message costs little per ray.
constexpr int64_t kRaysPerTile = 65536;
// Sends a rank may have in flight before it waits for the oldest.
constexpr size_t kMaxPendingSends = 4;

constexpr PixelRGBA kMissed{0, 0, 0, 255};


// A first hit whose refined point lies where another slab holds the gradients.
struct HandBack {
    int32_t pixel;
    float qx, qy, qz;
    int32_t density;
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double power8(double s) {
    const double s2 = s * s;
    const double s4 = s2 * s2;
    return s4 * s4;
}

double power16(double s) {
    const double s8 = power8(s);
    return s8 * s8;
}

// What one rank needs to march its part of every ray.
struct Stage {
    const SlabVolume& slab;
    const DistFrame& frame;
    Vector4 d;  // normalised ray direction
    float sx, sy, sz;
    bool ascending;  // rays cross the slabs towards larger z
    bool last;       // the last slab in ray order keeps every ray it receives
    float boundary;  // where the ray leaves this slab: z >= boundary (ascending), z < boundary
    // With skipping: the slab's bricks and, for maximum intensity, the largest density that
    // gives the same pixel as each maximum.
    const SlabBrickGrid* grid;
    const int* maxLimit;

    const TransferEntry& entry(int density) const {
        return frame.table[std::clamp(density, 0, kMaxDensity)];
    }
    bool leaves(float z) const {
        if (last) return false;
        return ascending ? z >= boundary : z < boundary;
    }
    template <bool Trilinear>
    int density(float x, float y, float z) const {
        if constexpr (Trilinear) {
            return slab.densityTrilinear(x, y, z);
        } else {
            return slab.voxel(x, y, z);
        }
    }
    template <bool Trilinear>
    Vector3 gradientAt(float x, float y, float z) const {
        if constexpr (Trilinear) {
            return slab.gradientTrilinear(x, y, z);
        } else {
            return slab.gradient(int(x), int(y), int(z));
        }
    }
    float sigma(const Vector3& g) const { return std::fabs(d.x * g.x + d.y * g.y + d.z * g.z); }

    PixelRGBA firstHitPixel(const Vector3& g, int v) const {
        const float s = sigma(g);
        const TransferEntry& e = entry(v);
        if (frame.light) {
            const double highlight = 255.0 * power8(s);
            return {std::min(int(float(e.red) * s + highlight), 255),
                    std::min(int(float(e.green) * s + highlight), 255),
                    std::min(int(float(e.blue) * s + highlight), 255), e.alpha};
        }
        return {int(float(e.red) * s), int(float(e.green) * s), int(float(e.blue) * s), e.alpha};
    }
};

// Continues one ray in this slab: samples while the ray is inside it and its march goes on.
// The loop is the single-process march with one more exit, the slab's far boundary, at which
// the state is kept for the next slab exactly as it stands. With Skip, the ray leaps over the
// rest of a brick that cannot change its pixel as the single process does: the position and
// the remaining length advance by exactly the march's additions and every position passed
// counts as a sample, but nothing is read; a brick's box ends at the slab's boundary, so the
// position after a leap is taken at the loop's top, where the ray may leave the slab.
template <int Mode, bool Trilinear, bool Light, bool Skip>
Outcome march(const Stage& st, RayState& ray, PixelRGBA& pixel, HandBack& handBack,
              uint64_t& samples) {
    float length = ray.length;
    float px = ray.px, py = ray.py, pz = ray.pz;
    const float step = st.frame.stepSize;
    const float sx = st.sx, sy = st.sy, sz = st.sz;
    auto advance = [&] {
        length = length - step;
        px = px + sx;
        py = py + sy;
        pz = pz + sz;
    };
    auto keep = [&] {
        ray.px = px;
        ray.py = py;
        ray.pz = pz;
        ray.length = length;
    };
    // Stops at the first position outside the brick's box (not yet counted) or at the end of
    // the march; beforeStep sees each position it leaves.
    [[maybe_unused]] auto leap = [&](auto&& beforeStep) {
        float low[3], high[3];
        st.grid->brickBox(px, py, pz, low, high);
        uint64_t passed = 0;
        for (;;) {
            beforeStep();
            advance();
            if (!(length > 0.0f)) break;
            if (!(px >= low[0] && px < high[0] && py >= low[1] && py < high[1] && pz >= low[2] &&
                  pz < high[2])) {
                break;
            }
            ++passed;
        }
        samples += passed;
    };
    [[maybe_unused]] auto nothing = [] {};

    if constexpr (Mode == 2) {
        int maximum = ray.value;
        // Densities up to limit give the same pixel as the maximum found so far.
        [[maybe_unused]] int limit = Skip ? st.maxLimit[std::min(maximum, kMaxDensity)] : 0;
        while (length > 0.0f) {
            if (st.leaves(pz)) {
                ray.value = maximum;
                keep();
                return Outcome::Forwarded;
            }
            ++samples;
            if constexpr (Skip) {
                const ptrdiff_t brick = st.grid->brickAt(px, py, pz);
                if (brick >= 0 && st.grid->maximum(brick) <= limit) {
                    leap(nothing);
                    continue;
                }
            }
            int v;
            if constexpr (Skip && Trilinear) {
                v = st.slab.densityTrilinearAbove(px, py, pz, limit);
            } else {
                v = st.density<Trilinear>(px, py, pz);
            }
            if (v != -1 && v > maximum) {
                maximum = v;
                if constexpr (Skip) limit = st.maxLimit[std::min(maximum, kMaxDensity)];
            }
            advance();
        }
        const TransferEntry& e = st.entry(maximum);
        const float f = float(e.alpha) * (1.0f / 255.0f);
        pixel = {int(float(e.red) * f), int(float(e.green) * f), int(float(e.blue) * f), e.alpha};
        return Outcome::Finished;
    } else if constexpr (Mode == 3) {
        float transparency = ray.transparency;
        float red = ray.red, green = ray.green, blue = ray.blue;
        while (length > 0.0f) {
            if (transparency <= 0.01) break;
            if (st.leaves(pz)) {
                ray.red = red;
                ray.green = green;
                ray.blue = blue;
                ray.transparency = transparency;
                keep();
                return Outcome::Forwarded;
            }
            ++samples;
            if constexpr (Skip) {
                // Every density of this brick is transparent: the sample adds nothing.
                const ptrdiff_t brick = st.grid->brickAt(px, py, pz);
                if (brick >= 0 && !st.grid->visible(brick)) {
                    leap(nothing);
                    continue;
                }
            }
            const int v = st.density<Trilinear>(px, py, pz);
            const TransferEntry& e = st.entry(v);
            // A transparent sample adds exactly 0 and keeps the transparency as it is.
            if (v != -1 && e.alpha != 0) {
                const Vector3 g = st.gradientAt<Trilinear>(px, py, pz);
                const float sigma = st.sigma(g);
                const float alpha = float(e.alpha) / 255.0f;
                const float w = alpha * sigma * transparency;
                if constexpr (Light) {
                    const double highlight = 255.0 * power16(sigma);
                    red = float(red + (e.red + highlight) * w);
                    green = float(green + (e.green + highlight) * w);
                    blue = float(blue + (e.blue + highlight) * w);
                } else {
                    red = red + float(e.red) * w;
                    green = green + float(e.green) * w;
                    blue = blue + float(e.blue) * w;
                }
                transparency = transparency * (1.0f - alpha);
            }
            advance();
        }
        red = std::min(red, 255.0f);
        green = std::min(green, 255.0f);
        blue = std::min(blue, 255.0f);
        pixel = {int(red), int(green), int(blue), 255};
        return Outcome::Finished;
    } else {
        int previous = ray.value;
        int v = -1;
        bool hit = false;
        // Where the previous sample was skipped (in this slab), its density is read only if a
        // hit or the next slab needs it.
        [[maybe_unused]] bool previousSkipped = false;
        [[maybe_unused]] float previousX = 0.0f, previousY = 0.0f, previousZ = 0.0f;
        while (length > 0.0f) {
            if (st.leaves(pz)) {
                if constexpr (Skip && Trilinear) {
                    if (previousSkipped) {
                        previous = st.density<Trilinear>(previousX, previousY, previousZ);
                    }
                }
                ray.value = previous;
                keep();
                return Outcome::Forwarded;
            }
            ++samples;
            if constexpr (Skip) {
                // No density of this brick is above the hit value.
                const ptrdiff_t brick = st.grid->brickAt(px, py, pz);
                if (brick >= 0 && st.grid->maximum(brick) <= st.frame.hitValue) {
                    previousSkipped = true;
                    leap([&] {
                        previousX = px;
                        previousY = py;
                        previousZ = pz;
                    });
                    continue;
                }
            }
            v = st.density<Trilinear>(px, py, pz);
            if (v != -1 && v >= 0 && v > st.frame.hitValue) {
                hit = true;
                break;
            }
            previous = v;
            previousSkipped = false;
            advance();
        }
        if (!hit) {
            pixel = kMissed;
            return Outcome::Finished;
        }
        if constexpr (Trilinear) {
            if (Skip && previousSkipped) {
                previous = st.density<Trilinear>(previousX, previousY, previousZ);
            }
            if (previous > 0) {
                const int hitValue = st.frame.hitValue;
                const float f = float(hitValue - v) / float(v - previous);
                const float qx = px + sx * f, qy = py + sy * f, qz = pz + sz * f;
                if (st.slab.inTrilinearRange(qx, qy, qz)) {
                    // The refined point lies up to one step back, possibly in a slab the ray
                    // has left; that slab finishes the pixel after the pipeline.
                    if (!st.slab.holdsGradientCell(qz)) {
                        handBack = {ray.pixel, qx, qy, qz, v};
                        return Outcome::HandedBack;
                    }
                    px = qx;
                    py = qy;
                    pz = qz;
                }
            }
        }
        pixel = st.firstHitPixel(st.gradientAt<Trilinear>(px, py, pz), v);
        return Outcome::Finished;
    }
}

using MarchFunction = Outcome (*)(const Stage&, RayState&, PixelRGBA&, HandBack&, uint64_t&);

template <int Mode, bool Skip>
MarchFunction chooseVariant(bool trilinear, bool light) {
    if (trilinear) {
        return light ? &march<Mode, true, true, Skip> : &march<Mode, true, false, Skip>;
    }
    return light ? &march<Mode, false, true, Skip> : &march<Mode, false, false, Skip>;
}

template <bool Skip>
MarchFunction chooseMarch(int mode, bool trilinear, bool light) {
    if (mode == 2) return chooseVariant<2, Skip>(trilinear, light);
    if (mode == 3) return chooseVariant<3, Skip>(trilinear, light);
    return chooseVariant<1, Skip>(trilinear, light);
}

// For maximum intensity: the largest density that yields the same pixel as each maximum (the
// end of its run of equal pixels; above the table every density yields the last entry).
std::vector<int> maxLimitsOf(const TransferEntry* table) {
    auto pixelOf = [&](int m) {
        const TransferEntry& e = table[m];
        const float f = float(e.alpha) * (1.0f / 255.0f);
        return PixelRGBA{int(float(e.red) * f), int(float(e.green) * f), int(float(e.blue) * f),
                         e.alpha};
    };
    std::vector<int> limits(kDensityCount);
    int runEnd = 32767;
    for (int m = kMaxDensity; m >= 0; --m) {
        if (m < kMaxDensity && !(pixelOf(m) == pixelOf(m + 1))) runEnd = m;
        limits[size_t(m)] = runEnd;
    }
    return limits;
}

// Waits for a message or a send without spinning: MPI's blocking calls poll at full speed, and
// a rank waiting for its neighbour's tile would take the processor from the ranks (and
// anything else) that share its cores. A tile takes far longer than the pause.
constexpr auto kWaitPause = std::chrono::microseconds(50);

void probeIdly(int source, int tag, MPI_Comm comm, MPI_Status& status) {
    int arrived = 0;
    for (MPI_Iprobe(source, tag, comm, &arrived, &status); !arrived;
         MPI_Iprobe(source, tag, comm, &arrived, &status)) {
        std::this_thread::sleep_for(kWaitPause);
    }
}

void waitIdly(MPI_Request& request) {
    int done = 0;
    for (MPI_Test(&request, &done, MPI_STATUS_IGNORE); !done;
         MPI_Test(&request, &done, MPI_STATUS_IGNORE)) {
        std::this_thread::sleep_for(kWaitPause);
    }
}

// Combines the ranks' images on rank 0 by bitwise or along a binomial tree, piece by piece
// through the buffer piece (allocated with the image), with plain sends and receives: unlike a
// reduction, which takes buffers of the whole image's size inside the MPI library, this needs no
// memory that could run out now.
void combineImages(std::vector<uint8_t>& image, std::vector<uint8_t>& piece, int rank, int ranks,
                   MPI_Comm comm) {
    for (size_t offset = 0; offset < image.size(); offset += piece.size()) {
        const int bytes = int(std::min(piece.size(), image.size() - offset));
        uint8_t* mine = image.data() + offset;
        for (int distance = 1; distance < ranks; distance *= 2) {
            if ((rank & distance) != 0) {
                MPI_Send(mine, bytes, MPI_BYTE, rank - distance, kTagImage, comm);
                break;
            }
            if (rank + distance < ranks) {
                MPI_Recv(piece.data(), bytes, MPI_BYTE, rank + distance, kTagImage, comm,
                         MPI_STATUS_IGNORE);
                for (int i = 0; i < bytes; ++i) mine[i] |= piece[size_t(i)];
            }
        }
    }
}

void storePixel(std::vector<uint8_t>& image, int32_t pixel, const PixelRGBA& p) {
    uint8_t* out = image.data() + size_t(pixel) * 4;
    out[0] = uint8_t(p.red);
    out[1] = uint8_t(p.green);
    out[2] = uint8_t(p.blue);
    out[3] = uint8_t(p.alpha);
}

}  // namespace

SlabNeeds slabNeedsFor(int mode, bool trilinear) {
    // Maximum intensity reads no gradients.
    if (mode == 2) return trilinear ? SlabNeeds::TrilinearDensities : SlabNeeds::Densities;
    return trilinear ? SlabNeeds::TrilinearGradients : SlabNeeds::Gradients;
}

DistFrameResult castDistributed(const SlabVolume& slab, const DistFrame& frame, MPI_Comm comm,
                                ProgressSink* progress, SlabBrickGrid* preparedGrid) {
    int rank = 0, ranks = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &ranks);
    const int width = frame.width, height = frame.height;
    const int dimX = slab.dimX, dimY = slab.dimY, dimZ = slab.dimZ;

    // Whether rank 0 reports is its own decision; the other ranks learn it here.
    int reporting = rank == 0 && progress != nullptr ? 1 : 0;
    MPI_Bcast(&reporting, 1, MPI_INT, 0, comm);
    // The camera, as the single-process ray caster places it.
    const float m = float(std::max({dimX, dimY, dimZ}));
    const float h = m / 2.0f;
    const Matrix4& view = frame.viewMatrix;
    const Vector4 p00 = view * Vector4(-h, -h, -4.0f * h, 1.0f);
    const Vector4 p01 = view * Vector4(-h, h, -4.0f * h, 1.0f);
    const Vector4 p10 = view * Vector4(h, -h, -4.0f * h, 1.0f);
    const Vector4 direction = view * Vector4(0.0f, 0.0f, -4.0f * h, 1.0f);
    const Vector4 stepX = (p10 - p00) * (1.0f / float(width));
    const Vector4 stepY = (p01 - p00) * (1.0f / float(height));
    Vector4 rowStart = p00 + Vector4(float(dimX / 2), float(dimY / 2), float(dimZ / 2), 0.0f);
    // The first slab in ray order clips every ray to the crop box and the plane's near side; the
    // others continue the march it started.
    CropClip region(frame.crop, frame.clip, dimX, dimY, dimZ);
    region.setDirection(direction.x, direction.y, direction.z);

    const float step = frame.stepSize;
    const Vector4 d = direction.normalized();
    const float sz = d.z * step;
    // All rays share the direction: z never decreases along them (or never increases), so
    // every ray meets the slabs in the same order.
    const bool ascending = !(sz < 0.0f);
    const int stage = ascending ? rank : ranks - 1 - rank;
    const int previousRank = stage == 0 ? -1 : (ascending ? rank - 1 : rank + 1);
    const int nextRank = stage == ranks - 1 ? -1 : (ascending ? rank + 1 : rank - 1);
    const int lastRank = ascending ? ranks - 1 : 0;
    tbb::task_arena arena(std::max(1, frame.threads));
    // The empty-space bricks where the single process would use them; the pixels do not depend
    // on it. Every rank decides alike.
    SlabBrickGrid ownGrid;
    SlabBrickGrid& grid = preparedGrid != nullptr ? *preparedGrid : ownGrid;
    bool skip = frame.skipping == DistFrame::Skipping::Always;
    if (frame.skipping == DistFrame::Skipping::Automatic) {
        // The scan of the ranges (a pass over the voxels) pays above a quarter of a sample
        // position per voxel; the rest of the grid costs little next to any frame. Every rank
        // decides alike (the whole volume's figures, and every rank's load scans or none does).
        const double estimatedSamples = double(width) * double(height) * double(m) / step;
        const double voxels = double(dimX) * double(dimY) * double(dimZ);
        skip = grid.hasRangesOf(slab) || estimatedSamples > 0.25 * voxels;
    }
    std::vector<int> maxLimit;
    if (skip) {
        arena.execute([&] { grid.build(slab, frame.table); });
        if (frame.mode == 2) maxLimit = maxLimitsOf(frame.table);
    }
    const Stage st{slab,
                   frame,
                   d,
                   d.x * step,
                   d.y * step,
                   sz,
                   ascending,
                   nextRank < 0,
                   ascending ? float(slab.slabEnd) : float(slab.slabBegin),
                   &grid,
                   maxLimit.data()};
    const MarchFunction marchOne = skip ? chooseMarch<true>(frame.mode, frame.trilinear, frame.light)
                                        : chooseMarch<false>(frame.mode, frame.trilinear, frame.light);
    // Trilinear maximum intensity and composite with the bricks march in packets of rays, as the
    // single process's rows do.
    SlabPacketChoice packets;
    std::vector<uint32_t> packedTable(kDensityCount, 0);
    SlabPacketFrame packetFrame;
    if (skip) {
        int firstOpaque = kDensityCount, lastOpaque = -1;
        const bool fits = frame.mode != 3 || packTransferTable(frame.table, packedTable.data(),
                                                               firstOpaque, lastOpaque);
        if (fits) {
            packets = chooseSlabPackets(frame.mode, frame.trilinear, frame.light,
                                        frame.packetTarget, slab);
        }
        packetFrame.slab = &slab;
        packetFrame.grid = &grid;
        packetFrame.dx = d.x;
        packetFrame.dy = d.y;
        packetFrame.dz = d.z;
        packetFrame.step = step;
        packetFrame.ascending = ascending;
        packetFrame.last = nextRank < 0;
        packetFrame.boundary = st.boundary;
        packetFrame.table = frame.table;
        packetFrame.maxLimit = maxLimit.data();
        packetFrame.packedTable = packedTable.data();
        packetFrame.firstOpaque = firstOpaque;
        packetFrame.lastOpaque = lastOpaque;
    }

    const int rowsPerTile = int(std::clamp<int64_t>(
        std::min<int64_t>(kRaysPerTile / width, (height + 8 * ranks - 1) / (8 * ranks)), 1,
        height));
    const int tiles = (height + rowsPerTile - 1) / rowsPerTile;

    // Everything the frame needs in proportion to the image or a tile is allocated here, and
    // the ranks agree on it, so that a lack of memory ends the frame on every rank with a reason
    // instead of ending one rank in the middle of the pipeline or of the combination.
    const size_t tileRays = size_t(rowsPerTile) * size_t(width);
    std::vector<uint8_t> image;
    std::vector<uint8_t> piece;
    std::vector<RayState> rays;
    std::vector<Outcome> outcomes;
    std::vector<HandBack> handBackOf;
    std::vector<std::vector<RayState>> spareForwards(kMaxPendingSends + 1);
    std::string error;
    bool allocated = true;
    try {
        image.assign(size_t(width) * size_t(height) * 4, 0);
        piece.resize(std::min(image.size(), kCombinePieceBytes));
        rays.reserve(tileRays);
        outcomes.reserve(tileRays);
        handBackOf.reserve(tileRays);
        for (std::vector<RayState>& spare : spareForwards) spare.reserve(tileRays);
    } catch (const std::bad_alloc&) {
        allocated = false;
        error = "not enough memory for the image (" + std::to_string(width) + " x " +
                std::to_string(height) + " pixels)";
    }
    if (!agreeOnSuccess(comm, allocated, error)) {
        DistFrameResult failed;
        failed.error = rank == 0 ? error : "failed";
        return failed;
    }
    if (rank == 0 && progress) {
        progress->setLabelText("Generating image...");
        progress->setRange(0, height - 1);
    }
    const size_t rankCount = size_t(ranks);
    std::vector<std::vector<HandBack>> handBacks(rankCount);
    const SlabLayout layout{dimZ, ranks};
    std::atomic<uint64_t> samples{0};

    struct PendingSend {
        MPI_Request request;
        std::vector<RayState> rays;
    };
    std::deque<PendingSend> pending;
    std::vector<int> progressTiles(static_cast<size_t>(tiles));
    std::vector<MPI_Request> progressRequests;
    int reportedTiles = 0;
    auto reportTile = [&](int tile) {
        const int lastRow = std::min(height, (tile + 1) * rowsPerTile) - 1;
        progress->setPosition(lastRow);
    };

    double castCpu = 0.0;
    for (int tile = 0; tile < tiles; ++tile) {
        const int rowBegin = tile * rowsPerTile;
        const int rowEnd = std::min(height, rowBegin + rowsPerTile);
        rays.clear();
        double cpuStart = processCpuSeconds();
        if (previousRank < 0) {
            // The first slab in ray order starts every ray of the tile.
            for (int j = rowBegin; j < rowEnd; ++j) {
                Vector4 p = rowStart;
                for (int i = 0; i < width; ++i) {
                    const int32_t pixel = int32_t(int64_t(j) * width + i);
                    Vector3 entry, exit;
                    // Without a cut, the volume's own clipping, as the single process does.
                    const bool meets =
                        region.cuts()
                            ? region.clipRay(p.x, p.y, p.z, direction.x, direction.y, direction.z,
                                             entry, exit)
                            : grid::clipRay(dimX, dimY, dimZ, p.x, p.y, p.z, direction.x,
                                            direction.y, direction.z, entry, exit);
                    if (!meets) {
                        storePixel(image, pixel, kMissed);
                    } else {
                        const float ex = exit.x - entry.x, ey = exit.y - entry.y,
                                    ez = exit.z - entry.z;
                        float length = std::sqrt(ex * ex + ey * ey + ez * ez);
                        // A step too small to shorten the length would never end the march.
                        if (!(length - step < length)) length = 0.0f;
                        rays.push_back(
                            {pixel, entry.x, entry.y, entry.z, length, 0.0f, 0.0f, 0.0f, 1.0f, 0});
                    }
                    p = p + stepX;
                }
                rowStart = rowStart + stepY;
            }
        } else {
            MPI_Status status;
            probeIdly(previousRank, kTagRays, comm, status);
            int bytes = 0;
            MPI_Get_count(&status, MPI_BYTE, &bytes);
            rays.resize(size_t(bytes) / sizeof(RayState));
            MPI_Recv(rays.data(), bytes, MPI_BYTE, previousRank, kTagRays, comm, MPI_STATUS_IGNORE);
            cpuStart = processCpuSeconds();
        }

        outcomes.resize(rays.size());
        handBackOf.resize(rays.size());
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, rays.size(), 256),
                              [&](const tbb::blocked_range<size_t>& r) {
                                  uint64_t taken = 0;
                                  if (packets.march != nullptr) {
                                      PixelRGBA pixels[16];
                                      for (size_t k = r.begin(); k < r.end();
                                           k += size_t(packets.lanes)) {
                                          const int count = int(std::min(
                                              size_t(packets.lanes), r.end() - k));
                                          taken += packets.march(packetFrame, &rays[k], count,
                                                                 &outcomes[k], pixels);
                                          for (int lane = 0; lane < count; ++lane) {
                                              if (outcomes[k + size_t(lane)] ==
                                                  Outcome::Finished) {
                                                  storePixel(image, rays[k + size_t(lane)].pixel,
                                                             pixels[lane]);
                                              }
                                          }
                                      }
                                      samples.fetch_add(taken, std::memory_order_relaxed);
                                      return;
                                  }
                                  for (size_t k = r.begin(); k != r.end(); ++k) {
                                      PixelRGBA pixel;
                                      outcomes[k] =
                                          marchOne(st, rays[k], pixel, handBackOf[k], taken);
                                      if (outcomes[k] == Outcome::Finished) {
                                          storePixel(image, rays[k].pixel, pixel);
                                      }
                                  }
                                  samples.fetch_add(taken, std::memory_order_relaxed);
                              });
        });
        castCpu += processCpuSeconds() - cpuStart;
        // A buffer of the spares, or of the oldest send once it is done.
        if (nextRank >= 0 && spareForwards.empty()) {
            waitIdly(pending.front().request);
            spareForwards.push_back(std::move(pending.front().rays));
            pending.pop_front();
        }
        std::vector<RayState> forward;
        if (!spareForwards.empty()) {
            forward = std::move(spareForwards.back());
            spareForwards.pop_back();
            forward.clear();
        }
        for (size_t k = 0; k < rays.size(); ++k) {
            if (outcomes[k] == Outcome::Forwarded) {
                forward.push_back(rays[k]);
            } else if (outcomes[k] == Outcome::HandedBack) {
                const HandBack& b = handBackOf[k];
                handBacks[size_t(layout.owner(int(b.qz)))].push_back(b);
            }
        }
        // Past the last slab no ray is left: each ended its march or was kept.
        assert(nextRank >= 0 || forward.empty());

        if (nextRank >= 0) {
            if (pending.size() >= kMaxPendingSends) {
                waitIdly(pending.front().request);
                spareForwards.push_back(std::move(pending.front().rays));
                pending.pop_front();
            }
            pending.push_back({MPI_REQUEST_NULL, std::move(forward)});
            PendingSend& send = pending.back();
            MPI_Isend(send.rays.data(), int(send.rays.size() * sizeof(RayState)), MPI_BYTE,
                      nextRank, kTagRays, comm, &send.request);
        }
        if (reporting && nextRank < 0) {
            if (rank == 0) {
                reportTile(tile);
                ++reportedTiles;
            } else {
                progressTiles[size_t(tile)] = tile;
                progressRequests.emplace_back();
                MPI_Isend(&progressTiles[size_t(tile)], 1, MPI_INT, 0, kTagProgress, comm,
                          &progressRequests.back());
            }
        }
        if (reporting && rank == 0 && lastRank != 0) {
            // Tiles the last slab has finished so far.
            int arrived = 1;
            while (arrived) {
                MPI_Status status;
                MPI_Iprobe(lastRank, kTagProgress, comm, &arrived, &status);
                if (arrived) {
                    int finished = 0;
                    MPI_Recv(&finished, 1, MPI_INT, lastRank, kTagProgress, comm,
                             MPI_STATUS_IGNORE);
                    reportTile(finished);
                    ++reportedTiles;
                }
            }
        }
    }
    for (PendingSend& send : pending) waitIdly(send.request);
    pending.clear();
    if (!progressRequests.empty()) {
        MPI_Waitall(int(progressRequests.size()), progressRequests.data(), MPI_STATUSES_IGNORE);
    }
    if (reporting && rank == 0) {
        while (reportedTiles < tiles) {
            int finished = 0;
            MPI_Recv(&finished, 1, MPI_INT, lastRank, kTagProgress, comm, MPI_STATUS_IGNORE);
            reportTile(finished);
            ++reportedTiles;
        }
    }

    // First hits whose refined point lies in an earlier slab: that slab holds the gradients.
    std::vector<int> sendCounts(rankCount), receiveCounts(rankCount);
    std::vector<int> sendOffsets(rankCount), receiveOffsets(rankCount);
    std::vector<HandBack> outgoing;
    for (int r = 0; r < ranks; ++r) {
        sendOffsets[size_t(r)] = int(outgoing.size() * sizeof(HandBack));
        sendCounts[size_t(r)] = int(handBacks[size_t(r)].size() * sizeof(HandBack));
        outgoing.insert(outgoing.end(), handBacks[size_t(r)].begin(), handBacks[size_t(r)].end());
    }
    MPI_Alltoall(sendCounts.data(), 1, MPI_INT, receiveCounts.data(), 1, MPI_INT, comm);
    int receivedBytes = 0;
    for (int r = 0; r < ranks; ++r) {
        receiveOffsets[size_t(r)] = receivedBytes;
        receivedBytes += receiveCounts[size_t(r)];
    }
    std::vector<HandBack> incoming(size_t(receivedBytes) / sizeof(HandBack));
    MPI_Alltoallv(outgoing.data(), sendCounts.data(), sendOffsets.data(), MPI_BYTE, incoming.data(),
                  receiveCounts.data(), receiveOffsets.data(), MPI_BYTE, comm);
    for (const HandBack& b : incoming) {
        assert(slab.holdsGradientCell(b.qz));
        storePixel(image, b.pixel,
                   st.firstHitPixel(slab.gradientTrilinear(b.qx, b.qy, b.qz), b.density));
    }

    // Every pixel was written by exactly one rank; the others hold 0 there.
    combineImages(image, piece, rank, ranks, comm);
    DistFrameResult result;
    if (rank == 0) result.image = std::move(image);
    std::vector<double> cpuOfRank(rankCount, 0.0);
    MPI_Gather(&castCpu, 1, MPI_DOUBLE, cpuOfRank.data(), 1, MPI_DOUBLE, 0, comm);
    if (rank == 0) result.castCpuSeconds = std::move(cpuOfRank);
    uint64_t counts[2] = {samples.load(), uint64_t(incoming.size())};
    uint64_t totals[2] = {0, 0};
    MPI_Reduce(counts, totals, 2, MPI_UINT64_T, MPI_SUM, 0, comm);
    if (rank == 0) {
        result.samples = totals[0];
        result.handedBack = totals[1];
    }
    if (rank == 0 && progress) {
        progress->setPosition(0);
        progress->setLabelText("Progress");
    }
    return result;
}
