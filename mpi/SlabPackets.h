// The rays of one slab in packets of vector lanes, for trilinear maximum intensity and trilinear
// composite with the brick grid: the slab's counterpart of the single process's packet caster,
// with the same operations per lane in the same order, so the pixels are the same byte for byte.
#pragma once

#include <cstdint>

#include "PixelRGBA.h"
#include "RayCaster.h"
#include "SlabRays.h"
#include "TransferEntry.h"

class SlabBrickGrid;
class SlabVolume;

// What a packet needs of the frame and of this rank's stage.
struct SlabPacketFrame {
    const SlabVolume* slab = nullptr;
    const SlabBrickGrid* grid = nullptr;
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;  // the normalised ray direction
    float step = 1.0f;
    bool ascending = true;  // rays cross the slabs towards larger z
    bool last = false;      // the last slab in ray order keeps every ray
    float boundary = 0.0f;  // where a ray leaves the slab, as DistRayCaster's stage has it
    const TransferEntry* table = nullptr;
    const int* maxLimit = nullptr;          // maximum intensity: see DistRayCaster
    const uint32_t* packedTable = nullptr;  // composite: each entry in one word (r, g, b, a)
    int firstOpaque = kDensityCount, lastOpaque = -1;
};

// Marches rays[0, count) (count at most the lanes) in this slab: a ray that ends here gets its
// outcome Finished and its pixel, one that leaves the slab Forwarded and its state for the next.
// Returns the samples taken.
using SlabPacketMarch = uint64_t (*)(const SlabPacketFrame&, RayState* rays, int count,
                                     Outcome* outcomes, PixelRGBA* pixels);

struct SlabPacketChoice {
    SlabPacketMarch march = nullptr;  // null: packets do not apply
    int lanes = 1;
};

// The packet march for trilinear maximum intensity (mode 2) or composite (mode 3) on the given
// target; none for other settings, for PacketTarget::None, or where the slab's voxel indices
// (three floats per gradient) do not fit 32-bit lanes.
SlabPacketChoice chooseSlabPackets(int mode, bool trilinear, bool light,
                                   RayCaster::PacketTarget target, const SlabVolume& slab);

// Each table entry in one word (red, green, blue, alpha from the low byte up); false when an
// entry does not fit in bytes. first and last: the first and last density with a nonzero alpha.
bool packTransferTable(const TransferEntry* table, uint32_t* packed, int& first, int& last);
