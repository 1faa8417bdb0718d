// Test volumes: written to a temporary file and loaded.
#include "RenderTestVolume.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Phantom.h"
#include "VolData.h"

// Turns samples held in memory into a loaded volume by writing them to a temporary file, passing
// that file to VolData's loader and deleting it. The layered and phantom builders only produce
// samples and hand them to load, which creates a fresh VolData and leaves writing and loading to
// reload.
std::unique_ptr<VolData> RenderTestVolume::load(int dimX, int dimY, int dimZ,
                                                const std::vector<int16_t>& samples) {
    auto volume = std::make_unique<VolData>();
    reload(*volume, dimX, dimY, dimZ, samples);
    return volume;
}

void RenderTestVolume::reload(VolData& volume, int dimX, int dimY, int dimZ,
                              const std::vector<int16_t>& samples) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaron-render-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    EXPECT_GE(fd, 0) << "cannot create a temporary volume file";
    // mkstemp only reserves a unique name here; the empty file's descriptor is closed because
    // writeVolumeFile is given the path instead.
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(writeVolumeFile(pattern, dimX, dimY, dimZ, samples));
    EXPECT_TRUE(volume.loadFile(pattern)) << "test volume did not load";
    ::unlink(pattern.c_str());
}

std::unique_ptr<VolData> RenderTestVolume::layered(int dimX, int dimY,
                                                   const std::vector<int16_t>& layers) {
    const int dimZ = int(layers.size());
    std::vector<int16_t> samples(size_t(dimX) * size_t(dimY) * size_t(dimZ));
    for (int z = 0; z < dimZ; ++z) {
        for (size_t i = 0; i < size_t(dimX) * size_t(dimY); ++i) {
            // Index i covers x and y together: with dimX 4 and dimY 3, layer 2 fills samples 24 to
            // 35.
            samples[size_t(z) * size_t(dimX) * size_t(dimY) + i] = layers[size_t(z)];
        }
    }
    return load(dimX, dimY, dimZ, samples);
}

std::unique_ptr<VolData> RenderTestVolume::phantom(int dimX, int dimY, int dimZ) {
    return load(dimX, dimY, dimZ, generatePhantom(dimX, dimY, dimZ));
}
