#include "Phantom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

struct Ellipsoid {
    float cx, cy, cz;  // centre, in [-1, 1] of each axis
    float rx, ry, rz;  // radii, in the same units
    int density;
};

// Approximate signed distance in voxels of point p (voxel units) from the ellipsoid's surface:
// negative inside.
float signedDistance(const Ellipsoid& e, float px, float py, float pz, float hx, float hy,
                     float hz) {
    const float ax = e.rx * hx, ay = e.ry * hy, az = e.rz * hz;
    const float dx = (px - e.cx * hx) / ax, dy = (py - e.cy * hy) / ay, dz = (pz - e.cz * hz) / az;
    const float k = std::sqrt(dx * dx + dy * dy + dz * dz);
    return (k - 1.0f) * std::min(ax, std::min(ay, az));
}

// Small integer hash for the noise: the same voxel always gets the same value.
uint32_t hash3(uint32_t x, uint32_t y, uint32_t z) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ z * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

}  // namespace

std::vector<int16_t> generatePhantom(int dimX, int dimY, int dimZ) {
    using D = PhantomDensities;
    // Drawn in this order, each blending over what lies beneath it.
    const Ellipsoid shapes[] = {
        {0.0f, 0.0f, 0.0f, 0.80f, 0.92f, 0.86f, D::skin},
        {0.0f, 0.0f, 0.0f, 0.74f, 0.86f, 0.80f, D::skull},
        {0.0f, 0.0f, 0.0f, 0.66f, 0.78f, 0.72f, D::brain},
        {-0.14f, 0.05f, 0.05f, 0.08f, 0.30f, 0.12f, D::ventricle},
        {0.14f, 0.05f, 0.05f, 0.08f, 0.30f, 0.12f, D::ventricle},
        {0.35f, -0.35f, 0.25f, 0.10f, 0.10f, 0.10f, D::lesion},
        {-0.30f, 0.40f, -0.20f, 0.07f, 0.07f, 0.07f, D::lesion + 300},
        {0.05f, -0.55f, -0.35f, 0.05f, 0.05f, 0.05f, D::lesion - 300},
    };

    std::vector<int16_t> samples(size_t(std::max(dimX, 0)) * size_t(std::max(dimY, 0)) *
                                 size_t(std::max(dimZ, 0)));
    const float hx = 0.5f * float(dimX), hy = 0.5f * float(dimY), hz = 0.5f * float(dimZ);
    size_t i = 0;
    for (int z = 0; z < dimZ; ++z) {
        for (int y = 0; y < dimY; ++y) {
            for (int x = 0; x < dimX; ++x, ++i) {
                const float px = float(x) + 0.5f - hx;
                const float py = float(y) + 0.5f - hy;
                const float pz = float(z) + 0.5f - hz;
                float density = float(D::air);
                for (const Ellipsoid& e : shapes) {
                    const float d = signedDistance(e, px, py, pz, hx, hy, hz);
                    const float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
                    density += (float(e.density) - density) * cover;
                }
                int v = int(density + 0.5f);
                if (v > 0) {
                    const int noise = int(hash3(uint32_t(x), uint32_t(y), uint32_t(z)) % 41u) - 20;
                    v = std::clamp(v + noise, 1, 4095);
                }
                samples[i] = int16_t(v);
            }
        }
    }
    return samples;
}

bool writeVolumeFile(const std::string& path, int dimX, int dimY, int dimZ,
                     const std::vector<int16_t>& samples) {
    if (dimX < 0 || dimX > 65535 || dimY < 0 || dimY > 65535 || dimZ < 0 || dimZ > 65535 ||
        samples.size() != size_t(dimX) * size_t(dimY) * size_t(dimZ)) {
        return false;
    }
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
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
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}
