// A copy of everything a VolData shows to its users, to prove that a failed load changed
// nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "TransferEntry.h"

class VolData;

class VolumeSnapshot {
public:
    explicit VolumeSnapshot(const VolData& volume);

    bool loaded = false;
    uint64_t generation = 0;
    int dimX = 0;
    int dimY = 0;
    int dimZ = 0;
    bool hasSamples = false;
    bool hasGradients = false;
    std::vector<int16_t> samples;
    std::vector<float> gradients;
    std::vector<float> histogram;
    std::vector<TransferEntry> table;
};

// Bitwise comparison, so a changed float of the same value class still counts as changed; the
// same load too (generation).
bool operator==(const VolumeSnapshot& a, const VolumeSnapshot& b);
// The same, whichever loads the two came from.
bool sameContents(const VolumeSnapshot& a, const VolumeSnapshot& b);
