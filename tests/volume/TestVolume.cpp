// Volume fixtures: byte images of the file format and loading them through a temporary file.
#include "TestVolume.h"

#include "TempFile.h"
#include "VolData.h"

// Serialises a volume to bytes, passes them to loadFile through a temporary file and generates
// repeatable samples. In load the TempFile lives until the return, so the file exists throughout
// loadFile and is gone afterwards.
std::vector<uint8_t> TestVolume::fileBytes(uint16_t dimX, uint16_t dimY, uint16_t dimZ,
                                           const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    bytes.reserve(6 + 2 * samples.size());
    auto put16 = [&bytes](uint16_t value) {
        bytes.push_back(uint8_t(value & 0xff));
        bytes.push_back(uint8_t(value >> 8));
    };
    put16(dimX);
    put16(dimY);
    put16(dimZ);
    for (int16_t sample : samples) put16(uint16_t(sample));
    return bytes;
}

bool TestVolume::load(VolData& volume, uint16_t dimX, uint16_t dimY, uint16_t dimZ,
                      const std::vector<int16_t>& samples) {
    TempFile file(fileBytes(dimX, dimY, dimZ, samples));
    return volume.loadFile(file.path());
}

std::vector<int16_t> TestVolume::noise(size_t count, uint32_t seed) {
    std::vector<int16_t> values(count);
    uint32_t state = seed;
    for (int16_t& value : values) {
        state = state * 1664525u + 1013904223u;
        // Skips the low 8 bits, which repeat with short periods in a generator modulo a power of
        // two, and keeps the next 12.
        value = int16_t((state >> 8) % 4096);
    }
    return values;
}
