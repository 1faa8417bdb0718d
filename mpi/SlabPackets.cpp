// The slab packet march compiled once for AVX2 and once for AVX-512, chosen at run time.
#include "SlabPackets.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>

#include "SlabBrickGrid.h"
#include "SlabVolume.h"

namespace {

#define TESSARON_PACKET_TARGET "avx2"
#define TESSARON_PACKET_NAMESPACE slab_packets_avx2
#define TESSARON_PACKET_WIDE 0
#include "SlabPackets.inl"
#undef TESSARON_PACKET_TARGET
#undef TESSARON_PACKET_NAMESPACE
#undef TESSARON_PACKET_WIDE

#define TESSARON_PACKET_TARGET "avx2,avx512f,avx512vl,avx512bw,avx512dq"
#define TESSARON_PACKET_NAMESPACE slab_packets_avx512
#define TESSARON_PACKET_WIDE 1
// GCC 12 takes the deliberately undefined start value inside its own AVX-512 conversion and
// square-root intrinsics for an uninitialised variable (a false warning per use).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include "SlabPackets.inl"
#pragma GCC diagnostic pop
#undef TESSARON_PACKET_TARGET
#undef TESSARON_PACKET_NAMESPACE
#undef TESSARON_PACKET_WIDE

}  // namespace

SlabPacketChoice chooseSlabPackets(int mode, bool trilinear, bool light,
                                   RayCaster::PacketTarget target, const SlabVolume& slab) {
    if (target == RayCaster::PacketTarget::None || !trilinear || (mode != 2 && mode != 3)) {
        return {};
    }
    // Every lane reads a cell, those outside the cells cell 0: it needs two voxels per axis.
    if (slab.dimX < 2 || slab.dimY < 2 || slab.sampleEnd - slab.sampleBegin < 2) return {};
    const size_t layer = size_t(slab.dimX) * size_t(slab.dimY);
    const size_t lastIndex = layer * size_t(slab.sampleEnd - slab.sampleBegin) + layer;
    if (3 * lastIndex >= size_t(1) << 31) return {};
    if (target == RayCaster::PacketTarget::Avx512) {
        if (mode == 2) return {&slab_packets_avx512::marchPacket<2, false>, 16};
        return {light ? &slab_packets_avx512::marchPacket<3, true>
                      : &slab_packets_avx512::marchPacket<3, false>,
                16};
    }
    if (mode == 2) return {&slab_packets_avx2::marchPacket<2, false>, 8};
    return {light ? &slab_packets_avx2::marchPacket<3, true>
                  : &slab_packets_avx2::marchPacket<3, false>,
            8};
}

bool packTransferTable(const TransferEntry* table, uint32_t* packed, int& first, int& last) {
    first = kDensityCount;
    last = -1;
    for (int d = 0; d < kDensityCount; ++d) {
        const TransferEntry& e = table[d];
        const auto byte = [](int32_t v) { return v >= 0 && v <= 255; };
        if (!(byte(e.red) && byte(e.green) && byte(e.blue) && byte(e.alpha))) return false;
        packed[d] = uint32_t(e.red) | uint32_t(e.green) << 8 | uint32_t(e.blue) << 16 |
                    uint32_t(e.alpha) << 24;
        if (e.alpha != 0) {
            first = std::min(first, d);
            last = d;
        }
    }
    return true;
}
