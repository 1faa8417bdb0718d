// The plain sequential cast the tests compare the ray caster with: one ray per pixel in a
// row-by-row loop, each ray marched through VolData's own sampling queries, written as
// directly as possible from the compositing rules (std::pow for the highlight).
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

private:
    const RayCaster& caster;
};
