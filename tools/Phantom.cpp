#include "Phantom.h"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "AtomicFile.h"

// The anatomy is drawn in millimetres in a box of 240 mm along each axis (x and y centred on 0,
// z from 0 at the neck to 240 at the top), which is then stretched over the voxel grid. Each
// structure is a layer: a shape given by an approximate signed distance (negative inside), a
// density, and an order; a voxel takes a layer's density in proportion to how far inside its
// surface it lies, over two voxels, so later layers paint over earlier ones with smooth edges.
// Two fields of smooth value noise (fine and coarse) give the tissue texture, the folds of the
// brain's surface and the varying thickness of the skull; a per-voxel hash gives scanner noise.

namespace {

using D = PhantomDensities;

constexpr float kBox = 240.0f;
constexpr float kOuterTable = 2724.0f;  // the skull at its outer surface
constexpr float kInnerTable = 2124.0f;  // ... and 10 mm below it
constexpr float kOrbitWall = 2324.0f;
// Roughness of the outer bone surfaces (mm times the noise): smooth shapes would show the voxel
// grid as rings in pictures sampled at the nearest voxel.
constexpr float kBoneCoarseBump = 1.3f, kBoneFineBump = 0.5f;

struct Vec {
    float x, y, z;
};

float length2(float x, float y) {
    return std::sqrt(x * x + y * y);
}
float length3(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

// Approximate distance to an ellipsoid's surface (exact on the axes, a little less elsewhere).
float ellipsoidDistance(float px, float py, float pz, float rx, float ry, float rz) {
    const float k0 = length3(px / rx, py / ry, pz / rz);
    const float k1 = length3(px / (rx * rx), py / (ry * ry), pz / (rz * rz));
    if (k1 <= 0.0f) return -std::min(rx, std::min(ry, rz));
    return k0 * (k0 - 1.0f) / k1;
}

float ellipseDistance(float px, float py, float rx, float ry) {
    const float k0 = length2(px / rx, py / ry);
    const float k1 = length2(px / (rx * rx), py / (ry * ry));
    if (k1 <= 0.0f) return -std::min(rx, ry);
    return k0 * (k0 - 1.0f) / k1;
}

float segmentDistance(Vec p, Vec a, Vec b) {
    const float bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
    const float px = p.x - a.x, py = p.y - a.y, pz = p.z - a.z;
    const float len2 = bx * bx + by * by + bz * bz;
    const float t =
        len2 > 0.0f ? std::clamp((px * bx + py * by + pz * bz) / len2, 0.0f, 1.0f) : 0.0f;
    return length3(px - t * bx, py - t * by, pz - t * bz);
}

float smoothUnion(float a, float b, float k) {
    const float h = std::clamp(0.5f + 0.5f * (b - a) / k, 0.0f, 1.0f);
    return b + (a - b) * h - k * h * (1.0f - h);
}

// Smooth value noise: random values on a lattice of the given spacing (mm), blended with
// smoothstep weights, so the field and its slope are continuous. Values lie in -1..1.
class NoiseField {
public:
    NoiseField(float spacing, uint32_t seed) : spacing(spacing) {
        n = int(std::ceil(kBox / spacing)) + 3;
        values.resize(size_t(n) * n * n);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    values[index(x, y, z)] =
                        float(hash(uint32_t(x), uint32_t(y), uint32_t(z) + seed * 7919u) & 0xFFFF) /
                            32767.5f -
                        1.0f;
    }

    float at(Vec p) const {
        const float fx = std::clamp((p.x + 0.5f * kBox) / spacing, 0.0f, float(n - 2) - 1e-3f);
        const float fy = std::clamp((p.y + 0.5f * kBox) / spacing, 0.0f, float(n - 2) - 1e-3f);
        const float fz = std::clamp(p.z / spacing, 0.0f, float(n - 2) - 1e-3f);
        const int ix = int(fx), iy = int(fy), iz = int(fz);
        const float tx = smooth(fx - float(ix)), ty = smooth(fy - float(iy)),
                    tz = smooth(fz - float(iz));
        const float* v = &values[index(ix, iy, iz)];
        const size_t sy = size_t(n), sz = size_t(n) * size_t(n);
        const float c00 = v[0] + (v[1] - v[0]) * tx;
        const float c10 = v[sy] + (v[sy + 1] - v[sy]) * tx;
        const float c01 = v[sz] + (v[sz + 1] - v[sz]) * tx;
        const float c11 = v[sz + sy] + (v[sz + sy + 1] - v[sz + sy]) * tx;
        const float c0 = c00 + (c10 - c00) * ty, c1 = c01 + (c11 - c01) * ty;
        return c0 + (c1 - c0) * tz;
    }

    static uint32_t hash(uint32_t x, uint32_t y, uint32_t z) {
        uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ z * 0xcb1ab31fu;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        h *= 0x27d4eb2du;
        h ^= h >> 16;
        return h;
    }

private:
    static float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
    size_t index(int x, int y, int z) const {
        return size_t(x) + size_t(n) * (size_t(y) + size_t(n) * size_t(z));
    }

    float spacing;
    int n = 0;
    std::vector<float> values;
};

enum class Shape {
    Body,       // skin surface of head, face, nose, ears and neck
    Ellipsoid,  // centre c, radii r
    CylinderZ,  // elliptical cross-section centred at (c.x, c.y), radii r.x, r.y, from z0 to z1
    RingZ,      // wall of half thickness r.z around the ellipse of CylinderZ, from z0 to z1
    Capsule,    // segment c..e, radius r.x
    ArchZ,      // tube along the front half (y >= c.y) of the horizontal ellipse centred at
                // (c.x, c.y) with radii r.x, r.y, at height c.z; cross-section radii e.x
                // (across) and e.z (up)
    SlabX,      // |x - c.x| < r.x and y < e.y, from z0 to z1, inside the clip layer
    SlabY,      // |y - c.y| < r.y, from z0 to z1, inside the clip layer
};

// The skull's base: the brain lies above z = 96 + 0.4 y (higher at the face than at the neck).
constexpr float kBaseZ = 96.0f, kBaseSlope = 0.4f;

struct Layer {
    Shape shape;
    Vec c{0, 0, 0}, r{1, 1, 1}, e{0, 0, 0};
    float z0 = -1e9f, z1 = 1e9f;
    float grow = 0.0f;        // the surface moves outward by this much (mm); negative shrinks
    float coarseBump = 0.0f;  // the surface moves outward by this times the coarse noise
    float fineBump = 0.0f;    // ... and by this times the fine noise
    bool aboveBase = false;   // cut off below the skull's base plane, lowered by baseDrop
    float baseDrop = 0.0f;
    int clip = -1;      // index of an earlier layer whose inside this one is limited to
    float maxY = 1e9f;  // cut off in front of this y
    float density = 0.0f;
    float texture = 0.0f;     // density varies by this times the fine noise
    float depthSlope = 0.0f;  // density change per mm below the surface (negative: falls inward)
    float floor = 0.0f;       // ... down to this density
    // Voxel bounds, filled in for the grid.
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0, zb0 = 0, zb1 = 0;
};

float bodyDistance(Vec p) {
    const float head = ellipsoidDistance(p.x, p.y + 4.0f, p.z - 145.0f, 79.0f, 99.0f, 90.0f);
    const float face = ellipsoidDistance(p.x, p.y - 40.0f, p.z - 95.0f, 60.0f, 62.0f, 68.0f);
    const float neck = std::max(ellipseDistance(p.x, p.y + 8.0f, 54.0f, 56.0f), p.z - 110.0f);
    const float nose = ellipsoidDistance(p.x, p.y - 98.0f, p.z - 110.0f, 11.0f, 16.0f, 22.0f);
    const float ears =
        ellipsoidDistance(std::abs(p.x) - 79.0f, p.y + 6.0f, p.z - 122.0f, 7.0f, 18.0f, 26.0f);
    float d = smoothUnion(head, face, 18.0f);
    d = smoothUnion(d, neck, 20.0f);
    d = smoothUnion(d, nose, 8.0f);
    return smoothUnion(d, ears, 4.0f);
}

// What every layer at one voxel shares: the two noise values and the body's distance.
struct Noise {
    float fine, coarse, body;
};

// Distance of p from a layer's surface; any value of at least `outside` means the voxel is
// outside the layer, and the clipping layer is then not looked at.
float layerDistance(const std::vector<Layer>& layers, const Layer& l, Vec p, const Noise& n,
                    float outside) {
    float d = 0.0f;
    switch (l.shape) {
        case Shape::Body:
            d = n.body;
            break;
        case Shape::Ellipsoid:
            d = ellipsoidDistance(p.x - l.c.x, p.y - l.c.y, p.z - l.c.z, l.r.x, l.r.y, l.r.z);
            break;
        case Shape::CylinderZ:
            d = std::max(ellipseDistance(p.x - l.c.x, p.y - l.c.y, l.r.x, l.r.y),
                         std::max(l.z0 - p.z, p.z - l.z1));
            break;
        case Shape::RingZ:
            d = std::max(std::abs(ellipseDistance(p.x - l.c.x, p.y - l.c.y, l.r.x, l.r.y)) - l.r.z,
                         std::max(l.z0 - p.z, p.z - l.z1));
            break;
        case Shape::Capsule:
            d = segmentDistance(p, l.c, l.e) - l.r.x;
            break;
        case Shape::ArchZ: {
            const float across = ellipseDistance(p.x - l.c.x, p.y - l.c.y, l.r.x, l.r.y);
            const float up = p.z - l.c.z;
            const float m = std::min(l.e.x, l.e.z);
            d = length2(across / l.e.x, up / l.e.z) * m - m;
            d = std::max(d, l.c.y - p.y);
            break;
        }
        case Shape::SlabX:
            d = std::max(std::abs(p.x - l.c.x - 2.0f * n.fine - 3.0f * n.coarse) - l.r.x,
                         p.y - l.e.y);
            d = std::max(d, std::max(l.z0 - p.z, p.z - l.z1));
            break;
        case Shape::SlabY:
            d = std::max(std::abs(p.y - l.c.y - 2.0f * n.fine - 3.0f * n.coarse) - l.r.y,
                         std::max(l.z0 - p.z, p.z - l.z1));
            break;
    }
    if (l.aboveBase) d = std::max(d, (kBaseZ - l.baseDrop + kBaseSlope * p.y) - p.z);
    d = std::max(d, p.y - l.maxY);
    d -= l.grow + l.coarseBump * n.coarse + l.fineBump * n.fine;
    if (l.clip >= 0 && d < outside)
        d = std::max(d, layerDistance(layers, layers[size_t(l.clip)], p, n, outside));
    return d;
}

// Bounds in millimetres of where a layer can be inside, before clipping by another layer.
void layerBounds(const Layer& l, Vec& lo, Vec& hi) {
    switch (l.shape) {
        case Shape::Body:
            lo = {-0.5f * kBox, -0.5f * kBox, -1.0f};
            hi = {0.5f * kBox, 0.5f * kBox, kBox + 1.0f};
            break;
        case Shape::Ellipsoid:
            lo = {l.c.x - l.r.x, l.c.y - l.r.y, l.c.z - l.r.z};
            hi = {l.c.x + l.r.x, l.c.y + l.r.y, l.c.z + l.r.z};
            break;
        case Shape::CylinderZ:
        case Shape::RingZ:
            lo = {l.c.x - l.r.x - l.r.z, l.c.y - l.r.y - l.r.z, l.z0};
            hi = {l.c.x + l.r.x + l.r.z, l.c.y + l.r.y + l.r.z, l.z1};
            break;
        case Shape::Capsule:
            lo = {std::min(l.c.x, l.e.x) - l.r.x, std::min(l.c.y, l.e.y) - l.r.x,
                  std::min(l.c.z, l.e.z) - l.r.x};
            hi = {std::max(l.c.x, l.e.x) + l.r.x, std::max(l.c.y, l.e.y) + l.r.x,
                  std::max(l.c.z, l.e.z) + l.r.x};
            break;
        case Shape::ArchZ:
            lo = {l.c.x - l.r.x - l.e.x, l.c.y, l.c.z - l.e.z};
            hi = {l.c.x + l.r.x + l.e.x, l.c.y + l.r.y + l.e.x, l.c.z + l.e.z};
            break;
        case Shape::SlabX:
        case Shape::SlabY:
            lo = {-0.5f * kBox, -0.5f * kBox, -1.0f};
            hi = {0.5f * kBox, 0.5f * kBox, kBox + 1.0f};
            break;
    }
}

Layer ellipsoid(Vec c, Vec r, float density, float texture = 0.0f) {
    Layer l{Shape::Ellipsoid};
    l.c = c;
    l.r = r;
    l.density = density;
    l.texture = texture;
    return l;
}

Layer cylinderZ(Vec c, Vec r, float z0, float z1, float density, float texture = 0.0f) {
    Layer l{Shape::CylinderZ};
    l.c = c;
    l.r = r;
    l.z0 = z0;
    l.z1 = z1;
    l.density = density;
    l.texture = texture;
    return l;
}

Layer capsule(Vec a, Vec b, float radius, float density) {
    Layer l{Shape::Capsule};
    l.c = a;
    l.e = b;
    l.r = {radius, radius, radius};
    l.density = density;
    return l;
}

Layer arch(Vec centre, float rx, float ry, float across, float up, float density,
           float texture = 0.0f) {
    Layer l{Shape::ArchZ};
    l.c = centre;
    l.r = {rx, ry, 0.0f};
    l.e = {across, 0.0f, up};
    l.density = density;
    l.texture = texture;
    return l;
}

// The anatomy, in painting order.
std::vector<Layer> buildAnatomy() {
    std::vector<Layer> L;
    auto add = [&L](Layer l) {
        L.push_back(l);
        return int(L.size()) - 1;
    };

    // Skin, the fat beneath it, and the muscles and soft tissue of face and neck.
    Layer body{Shape::Body};
    body.density = D::skin;
    body.texture = 3.0f;
    add(body);
    body.grow = -2.2f;
    body.density = D::fat;
    body.texture = 8.0f;
    add(body);
    body.grow = -7.0f;
    body.coarseBump = 2.5f;
    body.density = D::muscle;
    body.texture = 4.0f;
    add(body);
    // Fat pads beside the throat and at the back of the neck.
    for (float s : {-1.0f, 1.0f}) {
        add(ellipsoid({s * 20.0f, 18.0f, 40.0f}, {7.0f, 9.0f, 26.0f}, D::fat, 8.0f));
        add(ellipsoid({s * 24.0f, -40.0f, 35.0f}, {9.0f, 6.0f, 30.0f}, D::fat, 8.0f));
    }

    // The skull, its inside cut out by the fluid around the brain (further below), whose
    // surface sits 4 mm lower: the vault is thickest at the top (about 11 mm) and about 7 mm at
    // the sides, varying with the coarse noise. Its density falls evenly from the outer surface
    // inward, all of it above 2047, with little texture: a ray that stops anywhere inside the
    // bone (as the coarse steps of a preview do) still finds a gradient across the skull, not
    // noise.
    Layer skull = ellipsoid({0.0f, -4.0f, 145.0f}, {72.0f, 92.0f, 84.0f}, kOuterTable, 20.0f);
    skull.aboveBase = true;
    skull.baseDrop = 8.0f;
    skull.fineBump = kBoneFineBump;
    skull.coarseBump = kBoneCoarseBump;
    skull.depthSlope = -(kOuterTable - kInnerTable) / 10.0f;
    skull.floor = kInnerTable;
    const int skullOuter = add(skull);

    // The face's bones: the maxilla and cheek bones, the sphenoid's body under the skull base,
    // the zygomatic arches; each a cortical shell around cancellous bone.
    for (float grow : {0.0f, -2.0f}) {
        const float dens = grow == 0.0f ? D::skull - 300.0f : D::cancellousBone;
        const float tex = grow == 0.0f ? 110.0f : 120.0f;
        Layer maxilla = ellipsoid({0.0f, 50.0f, 92.0f}, {40.0f, 32.0f, 22.0f}, dens, tex);
        maxilla.grow = grow;
        maxilla.coarseBump = kBoneCoarseBump;
        maxilla.fineBump = kBoneFineBump;
        add(maxilla);
        Layer sphenoid = ellipsoid({0.0f, 22.0f, 99.0f}, {17.0f, 15.0f, 13.0f}, dens, tex);
        sphenoid.grow = grow;
        add(sphenoid);
        Layer alveolar = arch({0.0f, 8.0f, 86.0f}, 44.0f, 60.0f, 6.5f, 8.0f, dens, tex);
        alveolar.grow = grow;
        add(alveolar);
        for (float s : {-1.0f, 1.0f}) {
            Layer zygoma = ellipsoid({s * 58.0f, 30.0f, 104.0f}, {7.0f, 34.0f, 7.0f}, dens, tex);
            zygoma.grow = grow;
            add(zygoma);
        }
    }
    // Air in the sinuses and the nose; the frontal sinus sits in the skull above the nose.
    for (float s : {-1.0f, 1.0f})
        add(ellipsoid({s * 21.0f, 56.0f, 96.0f}, {12.0f, 15.0f, 13.0f}, D::air));
    add(ellipsoid({0.0f, 62.0f, 98.0f}, {8.0f, 30.0f, 18.0f}, D::air));
    add(ellipsoid({0.0f, 22.0f, 99.0f}, {10.0f, 9.0f, 8.0f}, D::air));
    add(ellipsoid({0.0f, 80.0f, 130.0f}, {13.0f, 5.0f, 8.0f}, D::air));

    // The jaw: a horseshoe-shaped body with two upright branches, cortical around cancellous.
    for (float grow : {0.0f, -2.2f}) {
        const float dens = grow == 0.0f ? float(D::jaw) : float(D::cancellousBone);
        const float tex = grow == 0.0f ? 110.0f : 120.0f;
        Layer body = arch({0.0f, 8.0f, 46.0f}, 44.0f, 60.0f, 7.0f, 11.0f, dens, tex);
        body.grow = grow;
        body.coarseBump = kBoneCoarseBump;
        body.fineBump = kBoneFineBump;
        add(body);
        for (float s : {-1.0f, 1.0f}) {
            Layer ramus = ellipsoid({s * 45.0f, 6.0f, 74.0f}, {5.5f, 12.0f, 30.0f}, dens, tex);
            ramus.grow = grow;
            add(ramus);
        }
    }
    // Teeth along the arch, upper and lower rows; their roots sit in the bone.
    for (int row = 0; row < 2; ++row) {
        const float zc = row == 0 ? 58.0f : 76.0f;
        for (int i = 0; i < 14; ++i) {
            const float a = (-70.0f + 140.0f * float(i) / 13.0f) * 3.14159265f / 180.0f;
            const float big = std::abs(float(i) - 6.5f) > 3.5f ? 1.25f : 1.0f;  // molars
            add(ellipsoid({44.0f * std::sin(a), 8.0f + 60.0f * std::cos(a), zc},
                          {3.0f * big, 3.4f * big, 7.0f}, D::teeth, 80.0f));
        }
    }

    // The airway: pharynx from the bottom of the neck up to the back of the nasal cavity.
    add(capsule({0.0f, 27.0f, -20.0f}, {0.0f, 28.0f, 74.0f}, 7.0f, D::air));
    add(capsule({0.0f, 28.0f, 74.0f}, {0.0f, 38.0f, 95.0f}, 7.0f, D::air));

    // The cervical spine: discs, then vertebral bodies (cortical rim around cancellous bone),
    // the arches around the spinal canal with spinous and transverse processes.
    add(cylinderZ({0.0f, 9.0f, 0.0f}, {11.0f, 9.0f, 0.0f}, -10.0f, 78.0f, D::disc, 4.0f));
    for (int k = 0; k < 5; ++k) {
        const float zc = 2.0f + 17.0f * float(k);
        add(cylinderZ({0.0f, 9.0f, 0.0f}, {11.0f, 9.0f, 0.0f}, zc - 6.5f, zc + 6.5f, D::spine,
                      90.0f));
        add(cylinderZ({0.0f, 9.0f, 0.0f}, {8.5f, 6.5f, 0.0f}, zc - 4.5f, zc + 4.5f,
                      D::cancellousBone - 50.0f, 110.0f));
        Layer archRing = cylinderZ({0.0f, -6.0f, 0.0f}, {10.2f, 9.2f, 1.8f}, zc - 4.5f, zc + 4.5f,
                                   D::spine, 90.0f);
        archRing.shape = Shape::RingZ;
        add(archRing);
        add(ellipsoid({0.0f, -25.0f, zc - 2.0f}, {3.0f, 10.0f, 4.0f}, D::spine, 90.0f));
        for (float s : {-1.0f, 1.0f})
            add(ellipsoid({s * 16.0f, 3.0f, zc}, {7.5f, 3.5f, 4.0f}, D::spine, 90.0f));
    }
    add(cylinderZ({0.0f, -6.0f, 0.0f}, {8.0f, 7.0f, 0.0f}, -10.0f, 86.0f, D::csf, 2.0f));

    // Sutures: thin seams of fibrous tissue through the skull, wavy.
    Layer sagittal{Shape::SlabX};
    sagittal.r = {0.55f, 0.0f, 0.0f};
    sagittal.e = {0.0f, 24.0f, 0.0f};
    sagittal.z0 = 150.0f;
    sagittal.clip = skullOuter;
    sagittal.density = D::muscle + 150.0f;
    sagittal.texture = 40.0f;
    Layer coronal = sagittal;
    coronal.shape = Shape::SlabY;
    coronal.c = {0.0f, 24.0f, 0.0f};
    coronal.r = {0.0f, 0.55f, 0.0f};
    coronal.z0 = 128.0f;
    add(coronal);
    add(sagittal);

    // Inside the skull: a layer of fluid, then the cortex with folds, then white matter.
    Layer brain = ellipsoid({0.0f, -4.0f, 141.0f}, {72.0f, 92.0f, 84.0f}, D::csf, 2.0f);
    brain.aboveBase = true;
    brain.baseDrop = 8.0f;
    brain.grow = -7.0f;
    brain.coarseBump = 2.0f;
    add(brain);
    brain.grow = -8.6f;
    brain.coarseBump = 3.2f;
    brain.fineBump = 0.8f;
    brain.density = D::greyMatter;
    brain.texture = 3.0f;
    add(brain);
    brain.grow = -15.0f;
    brain.coarseBump = 5.0f;
    brain.fineBump = 1.5f;
    brain.density = D::whiteMatter;
    add(brain);
    // Deep grey nuclei, the fissure between the hemispheres, the ventricles.
    for (float s : {-1.0f, 1.0f})
        add(ellipsoid({s * 15.0f, 2.0f, 146.0f}, {9.0f, 16.0f, 10.0f}, D::greyMatter, 3.0f));
    Layer fissure = ellipsoid({0.0f, -4.0f, 192.0f}, {1.1f, 84.0f, 46.0f}, D::csf, 2.0f);
    add(fissure);
    for (float s : {-1.0f, 1.0f}) {
        add(ellipsoid({s * 9.0f, 6.0f, 158.0f}, {5.5f, 25.0f, 8.0f}, D::csf, 2.0f));
        add(ellipsoid({s * 14.0f, -24.0f, 152.0f}, {4.5f, 10.0f, 9.0f}, D::csf, 2.0f));
    }
    add(ellipsoid({0.0f, -2.0f, 143.0f}, {1.8f, 11.0f, 7.0f}, D::csf, 2.0f));
    // Lesions: a calcification, an enhancing lesion, a bleed.
    add(ellipsoid({-28.0f, 30.0f, 176.0f}, {4.0f, 4.0f, 4.0f}, D::lesion, 40.0f));
    add(ellipsoid({31.0f, -30.0f, 166.0f}, {7.0f, 7.0f, 7.0f}, 1324.0f, 20.0f));
    add(ellipsoid({-24.0f, -46.0f, 186.0f}, {9.0f, 8.0f, 8.0f}, 1100.0f, 4.0f));

    // Brainstem and spinal cord, through the skull's base and down the spinal canal.
    add(capsule({0.0f, -6.0f, -20.0f}, {0.0f, -9.0f, 88.0f}, 5.0f, D::cord));
    add(capsule({0.0f, -9.0f, 88.0f}, {0.0f, -14.0f, 128.0f}, 9.0f, D::cord));

    // The orbits: a bony socket open to the front, lined with fat, holding the eye and its
    // lens; they cut through the face's bones and the skull's front.
    for (float s : {-1.0f, 1.0f}) {
        Layer socket =
            ellipsoid({s * 32.0f, 66.0f, 112.0f}, {19.0f, 22.0f, 16.0f}, kOrbitWall, 100.0f);
        socket.maxY = 79.0f;
        socket.coarseBump = kBoneCoarseBump;
        socket.fineBump = kBoneFineBump;
        add(socket);
        add(ellipsoid({s * 32.0f, 68.0f, 112.0f}, {16.0f, 19.0f, 13.0f}, D::fat, 8.0f));
        add(ellipsoid({s * 32.0f, 75.0f, 112.0f}, {11.5f, 11.5f, 11.5f}, D::eye, 3.0f));
        add(ellipsoid({s * 32.0f, 85.6f, 112.0f}, {4.0f, 1.8f, 4.0f}, D::lens, 3.0f));
    }
    return L;
}

}  // namespace

std::vector<int16_t> generatePhantom(int dimX, int dimY, int dimZ) {
    const int nx = std::max(dimX, 0), ny = std::max(dimY, 0), nz = std::max(dimZ, 0);
    std::vector<int16_t> samples(size_t(nx) * size_t(ny) * size_t(nz));
    if (samples.empty()) return samples;

    // Millimetres per voxel on each axis. Edges blend over two voxels of the mean size: sharper
    // edges leave the central-difference gradients too few samples across an edge, and shaded
    // surfaces then show the voxel grid as rings. On coarse grids (below about 128 voxels per
    // axis) the blend stays at 4 mm, so the skull (7 to 11 mm) keeps its density.
    const float sx = kBox / float(nx), sy = kBox / float(ny), sz = kBox / float(nz);
    const float blend = std::min(2.0f * std::cbrt(sx * sy * sz), 4.0f);
    const NoiseField fine(2.2f, 1u), coarse(7.0f, 2u);
    std::vector<Layer> layers = buildAnatomy();
    for (Layer& l : layers) {
        Vec lo{0, 0, 0}, hi{0, 0, 0};
        layerBounds(l, lo, hi);
        const float pad =
            std::max(l.grow, 0.0f) + std::abs(l.coarseBump) + std::abs(l.fineBump) + blend;
        if (l.clip >= 0) {
            const Layer& c = layers[size_t(l.clip)];
            l.x0 = c.x0, l.x1 = c.x1, l.y0 = c.y0, l.y1 = c.y1, l.zb0 = c.zb0, l.zb1 = c.zb1;
            continue;
        }
        l.x0 = std::max(0, int(std::floor((lo.x - pad + 0.5f * kBox) / sx - 0.5f)));
        l.x1 = std::min(nx - 1, int(std::ceil((hi.x + pad + 0.5f * kBox) / sx - 0.5f)));
        l.y0 = std::max(0, int(std::floor((lo.y - pad + 0.5f * kBox) / sy - 0.5f)));
        l.y1 = std::min(ny - 1, int(std::ceil((hi.y + pad + 0.5f * kBox) / sy - 0.5f)));
        l.zb0 = std::max(0, int(std::floor((lo.z - pad) / sz - 0.5f)));
        l.zb1 = std::min(nz - 1, int(std::ceil((hi.z + pad) / sz - 0.5f)));
    }

    tbb::parallel_for(tbb::blocked_range<int>(0, nz), [&](const tbb::blocked_range<int>& range) {
        std::vector<const Layer*> inSlice, inRow;
        for (int z = range.begin(); z != range.end(); ++z) {
            inSlice.clear();
            for (const Layer& l : layers)
                if (z >= l.zb0 && z <= l.zb1) inSlice.push_back(&l);
            for (int y = 0; y < ny; ++y) {
                inRow.clear();
                for (const Layer* l : inSlice)
                    if (y >= l->y0 && y <= l->y1) inRow.push_back(l);
                int16_t* row = &samples[size_t(nx) * (size_t(y) + size_t(ny) * size_t(z))];
                for (int x = 0; x < nx; ++x) {
                    const Vec p{(float(x) + 0.5f) * sx - 0.5f * kBox,
                                (float(y) + 0.5f) * sy - 0.5f * kBox, (float(z) + 0.5f) * sz};
                    float density = float(D::air);
                    // Everything lies inside the body (the first layer): outside it, only air.
                    const float body = bodyDistance(p);
                    const Noise n{body < 0.5f * blend ? fine.at(p) : 0.0f,
                                  body < 0.5f * blend ? coarse.at(p) : 0.0f, body};
                    for (const Layer* l : inRow) {
                        if (body >= 0.5f * blend) break;
                        if (x < l->x0 || x > l->x1) continue;
                        const float d = layerDistance(layers, *l, p, n, 0.5f * blend);
                        if (d >= 0.5f * blend) continue;
                        float cover = 1.0f;
                        if (d > -0.5f * blend) {
                            const float t = 0.5f - d / blend;
                            cover = t * t * (3.0f - 2.0f * t);
                        }
                        float value = l->density + l->texture * n.fine;
                        if (l->depthSlope != 0.0f)
                            value = std::max(value + l->depthSlope * std::max(-d, 0.0f), l->floor);
                        density += (value - density) * cover;
                    }
                    // Scanner noise: triangular, -14..14, the same for a voxel on every run.
                    const uint32_t h =
                        NoiseField::hash(uint32_t(x), uint32_t(y), uint32_t(z) ^ 0x5bd1u);
                    const float u = float(h & 0xFFFF) / 65535.0f + float(h >> 16) / 65535.0f;
                    density += (u - 1.0f) * 14.0f;
                    row[x] = int16_t(std::clamp(int(std::lround(density)), 0, 4095));
                }
            }
        }
    });
    return samples;
}

std::vector<unsigned char> volumeFileBytes(int dimX, int dimY, int dimZ,
                                           const std::vector<int16_t>& samples) {
    if (dimX < 0 || dimX > 65535 || dimY < 0 || dimY > 65535 || dimZ < 0 || dimZ > 65535 ||
        samples.size() != size_t(dimX) * size_t(dimY) * size_t(dimZ)) {
        return {};
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(6 + samples.size() * 2);
    for (int d : {dimX, dimY, dimZ}) {
        bytes.push_back(static_cast<unsigned char>(d & 0xFF));
        bytes.push_back(static_cast<unsigned char>((d >> 8) & 0xFF));
    }
    for (int16_t s : samples) {
        const auto u = static_cast<uint16_t>(s);
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    return bytes;
}

bool writeVolumeFile(const std::string& path, int dimX, int dimY, int dimZ,
                     const std::vector<int16_t>& samples, std::string* error) {
    const std::vector<unsigned char> bytes = volumeFileBytes(dimX, dimY, dimZ, samples);
    if (bytes.empty()) {
        if (error) *error = "the number of samples does not match the dimensions";
        return false;
    }
    AtomicFile file(path);
    return file.open(error) && file.write(bytes.data(), bytes.size(), error) &&
           file.commit(error);
}
