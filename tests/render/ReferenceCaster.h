// The plain sequential cast the tests compare the ray caster with: one ray per pixel in a
// row-by-row loop, each ray marched through VolData's own sampling queries, written as
// directly as possible from the compositing rules (std::pow for the highlight). A crop box or
// clipping plane shortens each ray to the part of its line inside the box and on the plane's
// near side, found here by its own plain slab clipping.
#pragma once

#include <cstdint>
#include <vector>

#include "PixelRGBA.h"
#include "Vector4.h"

class RayCaster;

class ReferenceCaster {
public:
    // Reads the settings, the view and the volume of the caster.
    explicit ReferenceCaster(const RayCaster& caster_) : caster(caster_) {}

    PixelRGBA firstHit(const Vector4& origin, const Vector4& direction) const;
    PixelRGBA maxIntensity(const Vector4& origin, const Vector4& direction) const;
    PixelRGBA composite(const Vector4& origin, const Vector4& direction) const;

    // The whole image, 4 bytes per pixel, row 0 first, pixel origins by repeated addition.
    std::vector<uint8_t> image() const;

    // The sample positions the rays cast since construction visited.
    uint64_t samples() const { return sampleCount; }

private:
    const RayCaster& caster;
    mutable uint64_t sampleCount = 0;
};
