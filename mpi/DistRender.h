// tessaron-render across the ranks of an MPI launch: each rank reads its slab of the volume,
// the ranks cast the frame together, rank 0 writes the outputs and the figures.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ControlPoint.h"
#include "CropRegion.h"
#include "SlabVolume.h"
#include "Vector4.h"

// The command line as the renderer has checked and interpreted it.
struct DistRenderJob {
    std::string volumePath;
    std::string outputPath;
    std::string rawPath;  // empty: no raw output
    int width = 128;
    int height = 128;
    int mode = 1;
    float step = 1.0f;
    int hitValue = 2047;
    bool trilinear = false;
    bool light = false;
    std::vector<Vector4> rotations;
    std::vector<ControlPoint> points;
    int rangeStart = 0;
    int rangeEnd = 4095;
    bool rebuildTable = false;
    bool alpha = false;
    int threads = 0;  // per rank; 0: the node's cores shared among its ranks
    bool stats = false;
    bool quiet = false;
    CropBox crop;  // checked against the volume's sides by the renderer
    ClipPlane clip;
};

// Runs the job on every rank of the session; returns the exit status (0, or 2 with one line on
// standard error from rank 0 for any rank's failure). Collective over MPI_COMM_WORLD.
int runDistributedRender(const DistRenderJob& job);

// The whole volume's histogram from the slabs' counts, scaled as the loader scales it (the most
// frequent density at 50.0), and the number of clamped samples. Collective.
struct GlobalHistogram {
    std::vector<float> bins = std::vector<float>(kDensityCount, 0.0f);
    uint64_t clamped = 0;
};
GlobalHistogram reduceHistogram(const SlabVolume& slab, MPI_Comm comm);

// Peak resident memory of this process in megabytes.
double peakRssMegabytes();
