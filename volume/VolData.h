// The one loaded volume: its samples and what a load derives from them (histogram, gradient
// field, transfer table), the sampling queries the renderers use, and the transfer-table build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "BufferAllocator.h"
#include "ControlPoint.h"
#include "ProgressSink.h"
#include "TransferEntry.h"
#include "Vector3.h"

// Frees a buffer a BufferAllocator handed out.
struct LargeBufferDeleter {
    void operator()(void* p) const;
};
template <typename T>
using LargeBuffer = std::unique_ptr<T[], LargeBufferDeleter>;

class VolData {
public:
    VolData();
    ~VolData();
    VolData(const VolData&) = delete;
    VolData& operator=(const VolData&) = delete;

    // Loading. loadFile stores the path and runs loadData. On failure the volume held before is
    // left exactly as it was.
    bool loadFile(std::string path);
    bool loadData();
    // Loads samples made elsewhere (a converted scan), x fastest, as loadData does after reading
    // a file: densities clamped to 0..4095, histogram, gradients, grey ramp. The buffer is taken
    // over (released once the gradients exist or the load fails); name becomes the file name.
    // On failure the volume held before is left exactly as it was.
    bool loadSamples(std::string name, int sizeX, int sizeY, int sizeZ,
                     LargeBuffer<int16_t> newSamples);
    // A buffer for count samples that loadSamples can take over; null when it cannot be had.
    LargeBuffer<int16_t> allocateSamples(size_t count);

    int16_t getDimX() const { return dimX; }
    int16_t getDimY() const { return dimY; }
    int16_t getDimZ() const { return dimZ; }
    // Number of voxels, dimX * dimY * dimZ.
    size_t voxelCount() const { return size_t(dimX) * size_t(dimY) * size_t(dimZ); }
    const std::string& getFileName() const { return fileName; }

    // The progress bar receives ranges and positions, the label the texts. Not owned; may be
    // the same object, or null (nothing is reported).
    void setProgressBar(ProgressSink* bar) { progressBar = bar; }
    void setProgressLabel(ProgressSink* label) { progressLabel = label; }

    // The allocator of the per-voxel buffers; null restores the standard one. Not owned.
    void setBufferAllocator(BufferAllocator* allocator) {
        bufferAllocator = allocator ? allocator : &BufferAllocator::standard();
    }

    // Histogram and default ramp.
    void computeHistogram();
    const float* getHistogram() const { return histogram; }
    void setGreyRamp(int start, int end);

    // Gradient field: central differences, normalised; outside counts as density -1.
    void computeGradients();

    // Sampling. Coordinates in voxel units. -1 marks a position without a density.
    int16_t getVoxel(int x, int y, int z) const {
        if (x >= 0 && x < dimX && y >= 0 && y < dimY && z >= 0 && z < dimZ) {
            return samples[size_t(x) + size_t(dimX) * (size_t(y) + size_t(dimY) * size_t(z))];
        }
        return -1;
    }
    int16_t getDensityTrilinear(float x, float y, float z) const;
    // No bounds check: callers first ask the matching density query.
    Vector3 getGradient(int x, int y, int z) const {
        const float* g = gradients.get() +
                         3 * (size_t(x) + size_t(dimX) * (size_t(y) + size_t(dimY) * size_t(z)));
        return {g[0], g[1], g[2]};
    }
    Vector3 getGradientTrilinear(float x, float y, float z) const;
    // Clips the line origin + t * direction against the box of voxel centres; entry and exit
    // are always written (shifted by half a voxel).
    bool clipRay(float ox, float oy, float oz, float dx, float dy, float dz, Vector3& entry,
                 Vector3& exit) const;

    const TransferEntry* getTransferTable() const { return transferTable; }
    bool isLoaded() const { return loaded; }
    // Which load the volume holds: a number no other load of any volume in this process has
    // (0 before the first). What is derived from the samples may be kept while it is the same.
    uint64_t getGeneration() const { return generation; }

    // Rebuilds all 4096 entries from the visible range [start, end] and the control points;
    // sorts the points in place by density.
    void buildTransferTable(int start, int end, ControlPoint* points, int count);

    // Direct access for hot loops and tests: x fastest, then y, then z; three floats per voxel
    // for the gradients. Null before the first load.
    const int16_t* getSamples() const { return samples.get(); }
    const float* getGradients() const { return gradients.get(); }

private:
    bool loaded = false;
    uint64_t generation = 0;
    std::string fileName;
    int16_t dimX = 0;
    int16_t dimY = 0;
    int16_t dimZ = 0;
    LargeBuffer<int16_t> samples;
    LargeBuffer<float> gradients;
    float histogram[kDensityCount] = {};
    TransferEntry transferTable[kDensityCount] = {};
    ProgressSink* progressBar = nullptr;
    ProgressSink* progressLabel = nullptr;
    BufferAllocator* bufferAllocator = &BufferAllocator::standard();

    // A buffer of count elements from the allocator; null when it cannot be had.
    template <typename T>
    LargeBuffer<T> allocateBuffer(size_t count, const char* purpose);
    // Fills a gradient array for the given samples and grid, reporting one position per
    // z-slice.
    void fillGradients(const int16_t* s, int nx, int ny, int nz, float* out);
    // Derives histogram and gradients from freshly read samples and, when all went well, makes
    // them the volume held.
    bool adoptSamples(int16_t newDimX, int16_t newDimY, int16_t newDimZ,
                      LargeBuffer<int16_t> newSamples);
    void reportLabel(const std::string& text);
    void reportRange(int minimum, int maximum);
    void reportPosition(int position);
};
