// Straightforward sequential reference cast.
#include "ReferenceCaster.h"

#include <algorithm>
#include <cmath>

#include "RayCaster.h"
#include "VolData.h"

namespace {

// State of one ray. Sampling positions p are in cell coordinates, where voxel k spans k to k + 1,
// d has length 1, s is one step along d, and length is the distance still to be sampled.
struct Ray {
    bool hitsBox;
    float length;
    Vector4 d;
    Vector4 s;
    Vector4 p;
};

// The line o + t d clipped to the crop box and the plane's near side, the way the volume's
// clipRay clips it to the volume: the slab method over the box of the kept voxels' centres,
// then the plane's crossing (normal of length 1) taken off the interval; entry and exit shifted
// by half a voxel and tested against the kept voxels' cells.
bool clipToCrop(const VolData& volume, const CropBox& box, const ClipPlane& plane, const Vector4& o,
                const Vector4& d, Vector3& entry, Vector3& exit) {
    // Both ends are inclusive. With 26 voxels along x, an x1 of 40 becomes 25.
    const int low[3] = {std::max(box.x0, 0), std::max(box.y0, 0), std::max(box.z0, 0)};
    const int high[3] = {std::min(box.x1, volume.getDimX() - 1),
                         std::min(box.y1, volume.getDimY() - 1),
                         std::min(box.z1, volume.getDimZ() - 1)};
    const float origin[3] = {o.x, o.y, o.z};
    const float along[3] = {d.x, d.y, d.z};
    // Negative t is allowed because the whole line is clipped, not a half-line from o. image()
    // relies on this: its direction points from the volume towards the image plane, so entry lies
    // behind the origin.
    float tnear = -1000000.0f, tfar = 1000000.0f;
    for (int a = 0; a < 3; ++a) {
        if (low[a] > high[a]) return false;  // the box holds no voxel
        // A parallel ray gets no limits from this axis; the cell test at the end rejects it if it
        // runs outside the slab.
        if (along[a] == 0.0f) continue;
        const float tLow = (float(low[a]) - origin[a]) * (1.0f / along[a]);
        const float tHigh = (float(high[a]) - origin[a]) * (1.0f / along[a]);
        // A negative direction swaps the two crossings. Low 0, high 25, origin 30 and direction -2
        // give tLow 15 and tHigh 2.5, so the ray enters at 2.5.
        tnear = std::max(tnear, std::min(tLow, tHigh));
        tfar = std::min(tfar, std::max(tLow, tHigh));
    }
    const double n = std::sqrt(double(plane.nx) * plane.nx + double(plane.ny) * plane.ny +
                               double(plane.nz) * plane.nz);
    // The kept side is normal * x <= dist. A plane with a zero normal is ignored, which also
    // avoids dividing by zero.
    if (plane.enabled && n > 0.0) {
        const float nx = float(plane.nx / n), ny = float(plane.ny / n), nz = float(plane.nz / n);
        const float dist = float(plane.d / n);
        const float towards = nx * d.x + ny * d.y + nz * d.z;
        const float at = nx * o.x + ny * o.y + nz * o.z;
        if (towards == 0.0f && at > dist) return false;
        if (towards != 0.0f) {
            // Heading along the normal, the ray leaves the kept side at t, so t limits the far
            // end; heading against it, the ray enters there and t limits the near end.
            const float t = (dist - at) / towards;
            if (towards > 0.0f && t < tnear) return false;
            if (towards < 0.0f && t > tfar) return false;
            if (towards > 0.0f) tfar = std::min(tfar, t);
            if (towards < 0.0f) tnear = std::max(tnear, t);
        }
    }
    // A centre at k becomes k + 0.5, so truncating to int later yields voxel k.
    entry = Vector3(o.x + d.x * tnear + 0.5f, o.y + d.y * tnear + 0.5f, o.z + d.z * tnear + 0.5f);
    exit = Vector3(o.x + d.x * tfar + 0.5f, o.y + d.y * tfar + 0.5f, o.z + d.z * tfar + 0.5f);
    const float in[2][3] = {{entry.x, entry.y, entry.z}, {exit.x, exit.y, exit.z}};
    for (const auto& p : in) {
        for (int a = 0; a < 3; ++a) {
            // There is no separate tnear > tfar test; a line that misses the box is rejected when
            // either point lies outside the cells. The negated form also rejects NaN.
            if (!(p[a] >= float(low[a]) && p[a] < float(high[a] + 1))) return false;
        }
    }
    return true;
}

// Clips the line and prepares the march. Callers must check hitsBox before using the other fields,
// which are filled in even on a miss. stepSize must be positive, or the marching loops never use
// up length.
Ray setUp(const RayCaster& caster, float stepSize, const Vector4& origin,
          const Vector4& direction) {
    const VolData& volume = *caster.getVolume();
    Ray ray{};
    Vector3 entry, exit;
    if (caster.getCropBox() == CropBox() && !caster.getClipPlane().enabled) {
        ray.hitsBox = volume.clipRay(origin.x, origin.y, origin.z, direction.x, direction.y,
                                     direction.z, entry, exit);
    } else {
        ray.hitsBox = clipToCrop(volume, caster.getCropBox(), caster.getClipPlane(), origin,
                                 direction, entry, exit);
    }
    const float dx = exit.x - entry.x, dy = exit.y - entry.y, dz = exit.z - entry.z;
    ray.length = std::sqrt(dx * dx + dy * dy + dz * dz);
    ray.d = direction.normalized();
    ray.s = ray.d * stepSize;
    ray.p = Vector4(entry.x, entry.y, entry.z, 0.0f);
    return ray;
}

int density(const VolData& volume, bool trilinear, const Vector4& p) {
    if (trilinear) return volume.getDensityTrilinear(p.x, p.y, p.z);
    return volume.getVoxel(int(p.x), int(p.y), int(p.z));
}

Vector3 gradient(const VolData& volume, bool trilinear, const Vector4& p) {
    if (trilinear) return volume.getGradientTrilinear(p.x, p.y, p.z);
    return volume.getGradient(int(p.x), int(p.y), int(p.z));
}

// The absolute value lights a surface equally whichever way its gradient points; a gradient at
// right angles to the ray gives 0.
float shading(const Vector4& d, const Vector3& g) {
    return std::fabs(d.x * g.x + d.y * g.y + d.z * g.z);
}

Vector4 advance(const Vector4& p, const Vector4& s) {
    return Vector4(p.x + s.x, p.y + s.y, p.z + s.z, 0.0f);
}

}  // namespace

// Marches until a sample exceeds the hit value, then shades that point. A length of 10 with step
// 0.5 allows 20 samples; without a hit the pixel is opaque black.
PixelRGBA ReferenceCaster::firstHit(const Vector4& origin, const Vector4& direction) const {
    const VolData& volume = *caster.getVolume();
    const float stepSize = caster.getStepSize();
    Ray ray = setUp(caster, stepSize, origin, direction);
    if (!ray.hitsBox || !(ray.length > 0.0f)) return {0, 0, 0, 255};
    int16_t previous = 0;
    while (ray.length > 0.0f) {
        ++sampleCount;
        const int16_t v = int16_t(density(volume, caster.getTrilinear(), ray.p));
        // A sample equal to the hit value is no hit. Negative values are excluded because v
        // indexes the transfer table below.
        if (v != -1 && v >= 0 && v > caster.getHitValue()) {
            Vector4 p = ray.p;
            if (caster.getTrilinear() && previous > 0) {
                // Previous was not a hit, so previous <= hit value < v: the divisor is positive
                // and f lies from -1 to below 0. Hit value 1500, previous 1400 and v 1600 give
                // -0.5, half a step back.
                const float f = float(caster.getHitValue() - v) / float(v - previous);
                p = Vector4(p.x + ray.s.x * f, p.y + ray.s.y * f, p.z + ray.s.z * f, 0.0f);
            }
            const float sigma = shading(ray.d, gradient(volume, caster.getTrilinear(), p));
            const TransferEntry& e = volume.getTransferTable()[v];
            if (caster.getLight()) {
                const double highlight = 255.0 * std::pow(double(sigma), 8.0);
                // The highlight can push the sum past 255, and image() narrows to a byte, where
                // 300 would become 44.
                return {std::min(int(e.red * sigma + highlight), 255),
                        std::min(int(e.green * sigma + highlight), 255),
                        std::min(int(e.blue * sigma + highlight), 255), e.alpha};
            }
            return {int(e.red * sigma), int(e.green * sigma), int(e.blue * sigma), e.alpha};
        }
        previous = v;
        ray.length = ray.length - stepSize;
        ray.p = advance(ray.p, ray.s);
    }
    return {0, 0, 0, 255};
}

// Keeps the largest sample and looks it up once after the march. The maximum starts at 0, so a ray
// with no positive sample uses table entry 0.
PixelRGBA ReferenceCaster::maxIntensity(const Vector4& origin, const Vector4& direction) const {
    const VolData& volume = *caster.getVolume();
    const float stepSize = caster.getStepSize();
    Ray ray = setUp(caster, stepSize, origin, direction);
    if (!ray.hitsBox) return {0, 0, 0, 255};
    int16_t maximum = 0;
    while (ray.length > 0.0f) {
        ++sampleCount;
        const int16_t v = int16_t(density(volume, caster.getTrilinear(), ray.p));
        if (v != -1 && v > maximum) maximum = v;
        ray.length = ray.length - stepSize;
        ray.p = advance(ray.p, ray.s);
    }
    const TransferEntry& e = volume.getTransferTable()[maximum];
    // Opacity scales the colour: alpha 128 turns red 200 into 100.
    const float f = e.alpha * (1.0f / 255.0f);
    return {int(e.red * f), int(e.green * f), int(e.blue * f), e.alpha};
}

// Blends front to back, with transparency holding the share of light that later samples can still
// add.
PixelRGBA ReferenceCaster::composite(const Vector4& origin, const Vector4& direction) const {
    const VolData& volume = *caster.getVolume();
    const float stepSize = caster.getStepSize();
    Ray ray = setUp(caster, stepSize, origin, direction);
    if (!ray.hitsBox) return {0, 0, 0, 255};
    float transparency = 1.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    while (ray.length > 0.0f) {
        // With alpha 128 per sample, about 0.015 is left after six samples and 0.008 after seven,
        // so the eighth is neither taken nor counted.
        if (transparency <= 0.01) break;
        ++sampleCount;
        const int16_t v = int16_t(density(volume, caster.getTrilinear(), ray.p));
        if (v != -1) {
            const float sigma = shading(ray.d, gradient(volume, caster.getTrilinear(), ray.p));
            const TransferEntry& e = volume.getTransferTable()[v];
            const float alpha = e.alpha / 255.0f;
            const float w = alpha * sigma * transparency;
            if (caster.getLight()) {
                const double highlight = 255.0 * std::pow(double(sigma), 16.0);
                red = float(red + (e.red + highlight) * w);
                green = float(green + (e.green + highlight) * w);
                blue = float(blue + (e.blue + highlight) * w);
            } else {
                red = red + e.red * w;
                green = green + e.green * w;
                blue = blue + e.blue * w;
            }
            // Sigma weakens the colour but not the opacity, so a dimly shaded sample still hides
            // what lies behind it.
            transparency = transparency * (1.0f - alpha);
        }
        ray.length = ray.length - stepSize;
        ray.p = advance(ray.p, ray.s);
    }
    return {int(std::min(red, 255.0f)), int(std::min(green, 255.0f)), int(std::min(blue, 255.0f)),
            255};
}

// Casts parallel rays from a square plane whose side is the largest volume dimension, whatever the
// image's aspect ratio.
std::vector<uint8_t> ReferenceCaster::image() const {
    const VolData& volume = *caster.getVolume();
    const Matrix4& view = caster.getViewMatrix();
    const int width = caster.getImageWidth(), height = caster.getImageHeight();
    const float m = float(std::max({volume.getDimX(), volume.getDimY(), volume.getDimZ()}));
    const float h = m / 2;
    const Vector4 p00 = view * Vector4(-h, -h, -4 * h, 1);
    const Vector4 p01 = view * Vector4(-h, h, -4 * h, 1);
    const Vector4 p10 = view * Vector4(h, -h, -4 * h, 1);
    const Vector4 direction = view * Vector4(0, 0, -4 * h, 1);
    const Vector4 stepX = (p10 - p00) * (1.0f / width);
    const Vector4 stepY = (p01 - p00) * (1.0f / height);
    // The halves are integer divisions, so 21 voxels give 10. Only the origin is moved to the
    // volume's centre, not the direction.
    Vector4 rowStart =
        p00 + Vector4(volume.getDimX() / 2, volume.getDimY() / 2, volume.getDimZ() / 2, 0);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int j = 0; j < height; ++j) {
        Vector4 p = rowStart;
        for (int i = 0; i < width; ++i) {
            const int mode = caster.getMode();
            // Modes other than 2 and 3 fall back to the first hit.
            const PixelRGBA pixel = mode == 2   ? maxIntensity(p, direction)
                                    : mode == 3 ? composite(p, direction)
                                                : firstHit(p, direction);
            uint8_t* out = pixels.data() + 4 * (size_t(j) * size_t(width) + size_t(i));
            out[0] = uint8_t(pixel.red);
            out[1] = uint8_t(pixel.green);
            out[2] = uint8_t(pixel.blue);
            out[3] = uint8_t(pixel.alpha);
            // Positions are accumulated by addition; multiplying stepX by i could round
            // differently and change bytes in an exact comparison. Each row restarts from
            // rowStart, so a row's rounding doesn't carry into the next.
            p = p + stepX;
        }
        rowStart = rowStart + stepY;
    }
    return pixels;
}
