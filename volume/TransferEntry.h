// One entry of the 4096-entry transfer table: colour and opacity of one density, each 0..255.
#pragma once

#include <cstdint>

struct TransferEntry {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
    int32_t alpha = 0;
};

// One slot per density 0..4095 in the histogram, the transfer table and the editor's axis.
inline constexpr int kDensityCount = 4096;
inline constexpr int kMaxDensity = kDensityCount - 1;
