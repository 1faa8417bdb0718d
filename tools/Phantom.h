// A deterministic CT-like head-and-neck phantom for the demo, the tests and the benchmarks, and
// the writer of the *.dat volume format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Densities of the phantom's materials: stored value = Hounsfield units + 1024, so water is 1024
// and air 24. Each material varies around its value (tissue texture and scanner noise); the
// bones most, by about +-150.
struct PhantomDensities {
    static constexpr int air = 24;            // -1000 HU: outside, airway, sinuses, nasal cavity
    static constexpr int fat = 934;           // -90 HU: under the skin, in the orbits and the neck
    static constexpr int csf = 1032;          // 8 HU: ventricles, around the brain, spinal canal
    static constexpr int eye = 1034;          // 10 HU: the eyeballs
    static constexpr int whiteMatter = 1050;  // 26 HU
    static constexpr int cord = 1059;         // 35 HU: brainstem and spinal cord
    static constexpr int greyMatter = 1064;   // 40 HU: cortex and deep grey nuclei
    static constexpr int skin = 1074;         // 50 HU: skin and the soft tissue of the scalp
    static constexpr int muscle = 1078;       // 54 HU: the neck's muscles, tongue, face
    static constexpr int disc = 1114;         // 90 HU: intervertebral discs
    static constexpr int lens = 1144;         // 120 HU
    static constexpr int cancellousBone = 1424;  // 400 HU: vertebral bodies, jaw and face inside
    // 1500 HU, typical of the skull, whose density falls from 2724 at its surface to 2124 inside.
    static constexpr int skull = 2524;
    static constexpr int spine = 2624;  // 1600 HU: rims and arches of the vertebrae
    static constexpr int jaw = 2724;    // 1700 HU: cortical bone of the jaw
    static constexpr int teeth = 3824;  // 2800 HU: enamel, the densest material
    static constexpr int brain = greyMatter;
    static constexpr int ventricle = csf;
    static constexpr int lesion = 1900;  // the calcified lesion; the others are 1100 and 1324
};

// dimX * dimY * dimZ samples, x fastest: a head and neck that fills the box on each axis
// (about 240 mm along each at 256^3, so 256^3 has cubic voxels of 0.94 mm). x runs from the
// right to the left of the patient, y from the back to the face, z from the neck (slice 0,
// below the chin) to the top of the head. Edges are blended over about one voxel; tissue
// texture and noise are deterministic. The same sizes always give the same samples, whatever
// the number of threads it runs on.
std::vector<int16_t> generatePhantom(int dimX, int dimY, int dimZ);

// The *.dat bytes: the 6-byte header (three little-endian unsigned 16-bit dimensions) and the
// samples as little-endian 16-bit values. Empty when a dimension is outside 0..65535 or the
// number of samples does not match the dimensions.
std::vector<unsigned char> volumeFileBytes(int dimX, int dimY, int dimZ,
                                           const std::vector<int16_t>& samples);

// Writes those bytes as the command-line tools write their outputs: under a temporary name beside
// the target, renamed over it only when complete (a failed write, or a signal that ends the
// process, leaves the earlier file as it was and no temporary file); a character device or a
// named pipe with a reader is written in place, other special files are refused. Returns false on
// any failure, with the reason in error when given.
bool writeVolumeFile(const std::string& path, int dimX, int dimY, int dimZ,
                     const std::vector<int16_t>& samples, std::string* error = nullptr);
