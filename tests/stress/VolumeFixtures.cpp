// Test volumes for the stress driver, written with the program's own volume writer; bad files
// byte by byte.
#include "VolumeFixtures.h"

#include <QDir>
#include <algorithm>
#include <cstdint>
#include <fstream>

#include "Phantom.h"

namespace {

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A header for x * y * z voxels followed by size - 6 bytes of filler.
std::vector<uint8_t> withHeader(int x, int y, int z, size_t size, uint8_t filler) {
    std::vector<uint8_t> bytes(std::max<size_t>(size, 6), filler);
    const int dims[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        bytes[size_t(2 * i)] = uint8_t(dims[i] & 0xFF);
        bytes[size_t(2 * i + 1)] = uint8_t(dims[i] >> 8);
    }
    return bytes;
}

// Densities along a ramp with a bright core, so slices and ray casts have structure.
std::vector<int16_t> ramp(int x, int y, int z) {
    std::vector<int16_t> s(size_t(x) * size_t(y) * size_t(z));
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t((i * 397u) % 4096u);
    return s;
}

}  // namespace

VolumeFixtures::VolumeFixtures() {
    if (!dir.isValid()) return;
    valid = true;
    addGood("one", 1, 1, 1, {2500});
    addGood("line", 1, 9, 1, ramp(1, 9, 1));
    addGood("slab-xy", 17, 11, 1, ramp(17, 11, 1));
    addGood("slab-yz", 1, 13, 10, ramp(1, 13, 10));
    addGood("slab-xz", 12, 1, 15, ramp(12, 1, 15));
    addGood("pair", 2, 2, 2, {0, 4095, 100, 3000, 1200, 1200, 4095, 0});
    addGood("head", 40, 36, 20, generatePhantom(40, 36, 20));
    // Samples beyond 0..4095 (clamped by the loader) and negative ones.
    std::vector<int16_t> wild(7 * 5 * 3);
    for (size_t i = 0; i < wild.size(); ++i) wild[i] = int16_t(i % 3 == 0 ? -30000 : 9000 + i);
    addGood("wild.values", 7, 5, 3, wild);

    // Header for 8 x 8 x 8 voxels, one sample short.
    const std::vector<uint8_t> truncated = withHeader(8, 8, 8, 6 + 2 * (512 - 1), 0x10);
    if (!writeBytes(folder() + "/truncated.dat", truncated)) valid = false;
    addBad("truncated", folder() + "/truncated.dat");
    const std::vector<uint8_t> zero = withHeader(0, 5, 5, 6, 0);
    if (!writeBytes(folder() + "/zero.dat", zero)) valid = false;
    addBad("zero", folder() + "/zero.dat");
    if (!writeBytes(folder() + "/empty.dat", {})) valid = false;
    addBad("empty", folder() + "/empty.dat");
    if (!writeBytes(folder() + "/short-header.dat", {3, 0, 3})) valid = false;
    addBad("short-header", folder() + "/short-header.dat");
    // Dimensions of 32768 and more are refused.
    const std::vector<uint8_t> huge = withHeader(0x8000, 1, 1, 6 + 64, 0);
    if (!writeBytes(folder() + "/huge.dat", huge)) valid = false;
    addBad("huge", folder() + "/huge.dat");
    if (!QDir().mkpath(QString::fromStdString(folder() + "/folder.dat"))) valid = false;
    addBad("folder", folder() + "/folder.dat");
    addBad("missing", folder() + "/missing.dat");

    // Pictures, settings files and presets that the run saves go to a folder of their own, with
    // a settings file that is refused (not JSON) and the user's presets beside them.
    if (!QDir().mkpath(QString::fromStdString(resultsFolder()))) valid = false;
    const std::string broken = "{\"format\": \"tessaron-settings\", \"version\": ";
    if (!writeBytes(resultsFolder() + "/kaputt.json",
                    std::vector<uint8_t>(broken.begin(), broken.end()))) {
        valid = false;
    }
    if (!QDir().mkpath(QString::fromStdString(dataHome()))) valid = false;
}

void VolumeFixtures::addGood(const std::string& name, int x, int y, int z,
                             std::vector<int16_t> samples) {
    VolumeFixture f;
    f.path = folder() + "/" + name + ".dat";
    f.title = name;
    f.good = true;
    f.dimX = x;
    f.dimY = y;
    f.dimZ = z;
    if (!writeVolumeFile(f.path, x, y, z, samples)) valid = false;
    fixtures.push_back(f);
}

void VolumeFixtures::addBad(const std::string& name, const std::string& path) {
    VolumeFixture f;
    f.path = path;
    f.title = name;
    fixtures.push_back(f);
}

const VolumeFixture* VolumeFixtures::find(const std::string& path) const {
    for (const VolumeFixture& f : fixtures) {
        if (f.path == path) return &f;
    }
    return nullptr;
}
