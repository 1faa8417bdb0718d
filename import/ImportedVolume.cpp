// Choosing the reader for a path, and the grid checks the readers share.
#include "ImportedVolume.h"

#include <sys/stat.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

}  // namespace

void checkGridSize(const int64_t dims[3], size_t sampleBytes, const std::string& what) {
    const std::string grid = std::to_string(dims[0]) + " x " + std::to_string(dims[1]) + " x " +
                             std::to_string(dims[2]) + " voxels";
    // While converting, each voxel is held as read and as a float.
    const uint64_t bytesPerVoxel = 4 + sampleBytes;
    uint64_t voxels = 1;
    for (int a = 0; a < 3; ++a) {
        if (dims[a] < 1) {
            throw ImportError(what + ": the image has a side of " + std::to_string(dims[a]));
        }
        if (uint64_t(dims[a]) > std::numeric_limits<uint64_t>::max() / bytesPerVoxel / voxels) {
            throw ImportError(what + ": not enough memory for " + grid);
        }
        voxels *= uint64_t(dims[a]);
    }
    // Refused before allocating: memory and swap together could never hold it.
    struct sysinfo memory {};
    if (::sysinfo(&memory) == 0) {
        const unsigned __int128 available =
            ((unsigned __int128)memory.totalram + memory.totalswap) * memory.mem_unit;
        if ((unsigned __int128)voxels * bytesPerVoxel > available) {
            throw ImportError(what + ": not enough memory for " + grid + " (" +
                              std::to_string(voxels * bytesPerVoxel >> 20) + " MiB needed)");
        }
    }
}

ImportedVolume readAnyVolume(const std::string& path, const ReadOptions& options) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw ImportError("cannot open '" + path + "'");
    if (S_ISDIR(info.st_mode)) return readDicom(path, options);
    if (endsWith(path, ".nii") || endsWith(path, ".nii.gz") || endsWith(path, ".hdr") ||
        endsWith(path, ".hdr.gz") || endsWith(path, ".img") || endsWith(path, ".img.gz")) {
        return readNifti(path, options);
    }
    if (endsWith(path, ".nrrd") || endsWith(path, ".nhdr")) return readNrrd(path, options);
    return readDicom(path, options);
}
