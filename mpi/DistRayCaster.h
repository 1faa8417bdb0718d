// The ray caster across ranks: every rank holds one z-slab of the volume (SlabVolume) and
// continues each ray's march exactly where the rank before it stopped. All rays of the
// parallel camera share one direction, so they cross the slabs in the same order; a ray's state
// (position, remaining length and the mode's running values) passes from slab to slab in that
// order. The image is cut into tiles of rows that flow through the ranks as a pipeline, so all
// ranks work at once. Every ray performs the same float operations in the same order as the
// single-process ray caster, so the image is the same byte for byte.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Matrix4.h"
#include "RayCaster.h"
#include "SlabVolume.h"
#include "TransferEntry.h"

class ProgressSink;
class SlabBrickGrid;

struct DistFrame {
    int width = 128;
    int height = 128;
    int mode = 1;  // 2 maximum intensity, 3 composite, anything else first hit
    float stepSize = 1.0f;
    int hitValue = 2047;
    bool trilinear = false;
    bool light = false;
    Matrix4 viewMatrix;
    const TransferEntry* table = nullptr;  // 4096 entries, the same on every rank
    int threads = 1;                       // worker threads of this rank
    // Whether the ranks leap over bricks that cannot change a ray's pixel (the pixels do not
    // depend on it): Automatic where the grid pays, for frames that take more sample positions
    // than a quarter per voxel (the single process's measured rule), or where the load scanned
    // the bricks' ranges already.
    enum class Skipping { Automatic, Always, Never };
    Skipping skipping = Skipping::Automatic;
    // Which instruction set marches trilinear maximum intensity and composite with skipping in
    // packets of rays (None: one ray at a time); the pixels do not depend on it.
    RayCaster::PacketTarget packetTarget = RayCaster::bestPacketTarget();
    // The part of the volume the rays see (CropRegion.h), the same on every rank; the defaults
    // cut nothing away.
    CropBox crop;
    ClipPlane clip;
};

struct DistFrameResult {
    // Empty when the frame was cast; otherwise (on every rank) the frame failed, and on rank 0
    // this is the reason (not enough memory for the image on some rank).
    std::string error;
    std::vector<uint8_t> image;  // rank 0 only: width x height x 4 bytes, row 0 at the bottom
    uint64_t samples = 0;        // rank 0 only: samples taken by all ranks
    uint64_t handedBack = 0;     // rank 0 only: first-hit refinements finished by an earlier slab
    // rank 0 only: processor time each rank spent casting (its threads together), waits for
    // other ranks excluded; independent of how busy the machine is.
    std::vector<double> castCpuSeconds;
};

// What each rank must hold of the volume for a frame with these settings.
SlabNeeds slabNeedsFor(int mode, bool trilinear);

// Casts the frame. Collective over comm: every rank calls it with its slab and the same frame.
// Where some rank lacks the memory for the image, every rank returns a result with an error.
// With progress (rank 0 only), the label reads "Generating image..." and the bar advances per
// tile of rows as the last slab finishes it, then returns to 0 and "Progress".
// grid: where given, the bricks of the slab, whose ranges the load may have scanned already
// (else the frame uses a grid of its own).
DistFrameResult castDistributed(const SlabVolume& slab, const DistFrame& frame, MPI_Comm comm,
                                ProgressSink* progress, SlabBrickGrid* grid = nullptr);
