// What the slab casters share about a ray between slabs: its state as it passes from one rank
// to the next, and what became of it in a slab.
#pragma once

#include <cstdint>

// A ray between two slabs. value is the running maximum (maximum intensity) or the previous
// density (first hit); red, green, blue and transparency are the composite sums.
struct RayState {
    int32_t pixel;
    float px, py, pz, length;
    float red, green, blue, transparency;
    int32_t value;
};

enum class Outcome : uint8_t { Finished, Forwarded, HandedBack };
