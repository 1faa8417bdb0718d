// Writes a density function as a temporary volume file and loads it.
#include "TestVolume.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Phantom.h"
#include "VolData.h"

// The temporary file lives for this one call: the density function fills the samples, the file is
// written and loaded back, then removed whether or not the load worked.
bool loadTestVolume(VolData& volume, int dimX, int dimY, int dimZ,
                    const std::function<int(int x, int y, int z)>& density) {
    // Samples are stored with x running fastest, then y, then z.
    std::vector<int16_t> samples(size_t(dimX) * dimY * dimZ);
    size_t index = 0;
    for (int z = 0; z < dimZ; ++z) {
        for (int y = 0; y < dimY; ++y) {
            for (int x = 0; x < dimX; ++x) {
                samples[index++] = int16_t(density(x, y, z));
            }
        }
    }
    static int fileCounter = 0;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tessaron_view_gl_" + std::to_string(getpid()) +
                                                  "_" + std::to_string(fileCounter++) + ".dat");
    const bool written = writeVolumeFile(path.string(), dimX, dimY, dimZ, samples);
    // A failed write skips the load, so the result is false.
    const bool loaded = written && volume.loadFile(path.string());
    // With an error code, remove reports a failure without throwing.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return loaded;
}
