// The colour one ray yields: red, green, blue and alpha, each 0..255.
#pragma once

#include <cstdint>

struct PixelRGBA {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
    int32_t alpha = 0;

    bool operator==(const PixelRGBA&) const = default;
};
