// Snapshot and comparison of a volume's visible state.
#include "VolumeSnapshot.h"

#include <cstring>

#include "VolData.h"

// Copies a volume's visible state by value, so it can still be compared after the volume has
// changed. The flags and dimensions are copied first, and the array lengths then follow from them.
// Full equality adds the generation to the comparison of contents, which works on raw bytes.
VolumeSnapshot::VolumeSnapshot(const VolData& volume)
    : loaded(volume.isLoaded()),
      generation(volume.getGeneration()),
      dimX(volume.getDimX()),
      dimY(volume.getDimY()),
      dimZ(volume.getDimZ()),
      hasSamples(volume.getSamples() != nullptr),
      hasGradients(volume.getGradients() != nullptr),
      histogram(volume.getHistogram(), volume.getHistogram() + kDensityCount),
      table(volume.getTransferTable(), volume.getTransferTable() + kDensityCount) {
    // A negative dimension counts as 0, and the casts keep the product out of int arithmetic.
    const size_t count =
        size_t(dimX > 0 ? dimX : 0) * size_t(dimY > 0 ? dimY : 0) * size_t(dimZ > 0 ? dimZ : 0);
    if (hasSamples) samples.assign(volume.getSamples(), volume.getSamples() + count);
    // Gradients take three floats per voxel.
    if (hasGradients) gradients.assign(volume.getGradients(), volume.getGradients() + 3 * count);
}

bool operator==(const VolumeSnapshot& a, const VolumeSnapshot& b) {
    return a.generation == b.generation && sameContents(a, b);
}

bool sameContents(const VolumeSnapshot& a, const VolumeSnapshot& b) {
    // Sizes are compared first, so memcmp stays within both arrays. By bytes, 0.0 and -0.0 differ,
    // while identical NaNs match.
    auto sameBytes = [](const auto& x, const auto& y) {
        return x.size() == y.size() &&
               (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
    };
    return a.loaded == b.loaded && a.dimX == b.dimX && a.dimY == b.dimY && a.dimZ == b.dimZ &&
           a.hasSamples == b.hasSamples && a.hasGradients == b.hasGradients &&
           sameBytes(a.samples, b.samples) && sameBytes(a.gradients, b.gradients) &&
           sameBytes(a.histogram, b.histogram) && sameBytes(a.table, b.table);
}
