// Writes synthetic scans with the format libraries' own writers, for the end-to-end tests and
// the memory measurement of the viewer:
//   tessaron-scan-fixture ct-series FOLDER NX NY NZ   a CT series, one DICOM file per slice,
//                                                     0.8 mm pixels 1 mm apart, a ball of bone
//                                                     (1000 HU) in a cylinder of soft tissue
//                                                     (40 HU) in air
//   tessaron-scan-fixture nifti FILE NX NY NZ         the same as float NIfTI (.nii or
//                                                     .nii.gz), isotropic 1 mm voxels
#include <nifti2_io.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ImportFixtures.h"

namespace {

// Hounsfield units at voxel (x, y, z) of an n-voxel grid: a ball of bone inside a cylinder of
// soft tissue along z (so every XY slice shows a disc), air around.
double ball(int x, int y, int z, const int n[3]) {
    const double dx = (x + 0.5) / n[0] - 0.5, dy = (y + 0.5) / n[1] - 0.5, dz = (z + 0.5) / n[2] - 0.5;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.25) return 1000.0;
    if (std::sqrt(dx * dx + dy * dy) < 0.4) return 40.0;
    return -1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ct-series|nifti PATH NX NY NZ\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1], path = argv[2];
    const int n[3] = {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])};
    if (n[0] < 1 || n[1] < 1 || n[2] < 1) return 2;
    if (kind == "ct-series") {
        ::mkdir(path.c_str(), 0755);
        for (int z = 0; z < n[2]; ++z) {
            DicomSlice slice;
            slice.seriesUid = "1.2.826.0.1.3680043.2.1125.99.1";
            slice.columns = n[0];
            slice.rows = n[1];
            slice.intercept = -1024.0;
            slice.pixelSpacing = {0.8, 0.8};
            slice.position = {0.0, 0.0, double(z)};
            slice.instanceNumber = z + 1;
            slice.pixels.reserve(size_t(n[0]) * size_t(n[1]));
            for (int y = 0; y < n[1]; ++y) {
                for (int x = 0; x < n[0]; ++x) slice.pixels.push_back(int16_t(ball(x, y, z, n) + 1024));
            }
            char name[32];
            std::snprintf(name, sizeof name, "/IM%05d", z + 1);
            if (!writeDicomSlice(path + name, slice)) return 1;
        }
        return 0;
    }
    if (kind == "nifti") {
        std::vector<float> values;
        values.reserve(size_t(n[0]) * size_t(n[1]) * size_t(n[2]));
        for (int z = 0; z < n[2]; ++z) {
            for (int y = 0; y < n[1]; ++y) {
                for (int x = 0; x < n[0]; ++x) values.push_back(float(ball(x, y, z, n)));
            }
        }
        return writeNifti(path, {n[0], n[1], n[2]}, DT_FLOAT32, values.data(), 0.0, 0.0,
                          {1.0, 1.0, 1.0}, NIFTI_FTYPE_NIFTI1_1)
                   ? 0
                   : 1;
    }
    return 2;
}
