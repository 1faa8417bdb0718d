// tessaron-import run as a process on scans written by the format libraries themselves:
// values and voxel order of each format, the mappings, frames, resampling, block averaging,
// DICOM series handling, every refusal, and the result loading and rendering.
#include <gtest/gtest.h>
#include <nifti2_io.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <teem/air.h>
#include <teem/nrrd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ImportFixtures.h"
#include "ProcessRun.h"
#include "VolData.h"

namespace fs = std::filesystem;

namespace {

using process_run::ProcessResult;
using process_run::quote;
using process_run::readFile;

struct Dat {
    int dims[3] = {0, 0, 0};
    std::vector<uint16_t> values;
    uint16_t at(int x, int y, int z) const {
        return values[size_t(x) + size_t(dims[0]) * (size_t(y) + size_t(dims[1]) * size_t(z))];
    }
};

// Reads a .dat byte by byte (little-endian), independent of the machine's order.
Dat readDat(const std::string& path) {
    const std::string bytes = readFile(path);
    Dat dat;
    if (bytes.size() < 6) return dat;
    auto u16 = [&](size_t offset) {
        return uint16_t(uint8_t(bytes[offset]) | (uint8_t(bytes[offset + 1]) << 8));
    };
    for (int a = 0; a < 3; ++a) dat.dims[a] = u16(size_t(2 * a));
    const size_t count = size_t(dat.dims[0]) * dat.dims[1] * dat.dims[2];
    if (bytes.size() != 6 + 2 * count) return Dat{};
    for (size_t i = 0; i < count; ++i) dat.values.push_back(u16(6 + 2 * i));
    return dat;
}

int countLines(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n'));
}

uint16_t clampRound(double v) {
    if (std::isnan(v)) return 0;
    return uint16_t(std::clamp(std::floor(v + 0.5), 0.0, 4095.0));
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "tessaron-import-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        outFolder = folder + "/out";
        fs::create_directory(outFolder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Standard output and error are files, not a terminal, so no progress bar is drawn.
    ProcessResult run(const std::vector<std::string>& args) const {
        return process_run::run("", TESSARON_IMPORT_BIN, args, folder);
    }

    // Converts and reads the result; fails the test when the conversion does.
    Dat convert(const std::vector<std::string>& args, ProcessResult* result = nullptr) {
        const std::string output = outFolder + "/result.dat";
        std::vector<std::string> all = args;
        all.push_back("-o");
        all.push_back(output);
        const ProcessResult r = run(all);
        if (result) *result = r;
        EXPECT_EQ(r.status, 0) << r.err;
        Dat dat = readDat(output);
        fs::remove(output);
        return dat;
    }

    std::vector<std::string> outputsLeft() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outFolder)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

    std::string folder;
    std::string outFolder;
};

// ---- NIfTI ----------------------------------------------------------------------------------

struct NiftiCase {
    const char* name;
    const char* fileName;
    int fileType;
    int datatype;
};

class NiftiTypes : public ImportTest, public ::testing::WithParamInterface<NiftiCase> {};

// 4 x 3 x 2 voxels; the real value of voxel i (x fastest) after the file's scaling.
TEST_P(NiftiTypes, ValuesAndVoxelOrderSurviveWithTheirScaling) {
    const NiftiCase& c = GetParam();
    constexpr int kCount = 24;
    std::vector<double> expected(kCount);
    std::vector<unsigned char> raw;
    double slope = 0.0, intercept = 0.0;
    auto append = [&raw](const auto value) {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        raw.insert(raw.end(), p, p + sizeof value);
    };
    for (int i = 0; i < kCount; ++i) {
        switch (c.datatype) {
            case DT_INT16:
                // Scaled: 2 * stored - 10, from -610 up to 3990, so the low end clamps.
                slope = 2.0;
                intercept = -10.0;
                append(int16_t(i * 100 - 300));
                expected[size_t(i)] = 2.0 * (i * 100 - 300) - 10.0;
                break;
            case DT_FLOAT32: {
                float v = float(i) * 180.25f - 100.0f;
                if (i == 5) v = std::numeric_limits<float>::quiet_NaN();
                if (i == 6) v = 1e30f;
                append(v);
                expected[size_t(i)] = v;
                break;
            }
            case DT_UINT8:
                append(uint8_t(i * 10 + 3));
                expected[size_t(i)] = i * 10 + 3;
                break;
        }
    }
    const std::string path = folder + "/" + c.fileName;
    ASSERT_TRUE(writeNifti(path, {4, 3, 2}, c.datatype, raw.data(), slope, intercept,
                           {1.0, 1.0, 1.0}, c.fileType));
    ProcessResult result;
    const Dat dat = convert({path, "--map", "clamp"}, &result);
    ASSERT_EQ(dat.dims[0], 4);
    ASSERT_EQ(dat.dims[1], 3);
    ASSERT_EQ(dat.dims[2], 2);
    int clamped = 0;
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(dat.values[size_t(i)], clampRound(expected[size_t(i)])) << "voxel " << i;
        if (expected[size_t(i)] < 0.0 || expected[size_t(i)] > 4095.0) ++clamped;
    }
    EXPECT_NE(result.out.find("clamped: " + std::to_string(clamped) + " of 24"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("4 x 3 x 2 voxels"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Import, NiftiTypes,
    ::testing::Values(
        NiftiCase{"Int16SlopeNifti1", "scan.nii", NIFTI_FTYPE_NIFTI1_1, DT_INT16},
        NiftiCase{"Float32GzipNifti2", "scan.nii.gz", NIFTI_FTYPE_NIFTI2_1, DT_FLOAT32},
        NiftiCase{"UInt8HeaderImagePair", "scan.hdr", NIFTI_FTYPE_NIFTI1_2, DT_UINT8}),
    [](const ::testing::TestParamInfo<NiftiCase>& info) { return std::string(info.param.name); });

TEST_F(ImportTest, NonCtInputDefaultsToPercentilesAndWindowMapsItsRange) {
    // 200 voxels with the values 0..199: the 0.5 and 99.5 percentiles are 1 and 198.
    std::vector<uint8_t> raw(200);
    for (int i = 0; i < 200; ++i) raw[size_t(i)] = uint8_t(i);
    const std::string path = folder + "/ramp.nii";
    ASSERT_TRUE(writeNifti(path, {8, 5, 5}, DT_UINT8, raw.data(), 0.0, 0.0, {1, 1, 1},
                           NIFTI_FTYPE_NIFTI1_1));
    ProcessResult result;
    const Dat byDefault = convert({path}, &result);
    ASSERT_EQ(byDefault.values.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(byDefault.values[size_t(i)], clampRound((i - 1) / 197.0 * 4095.0)) << i;
    }
    EXPECT_NE(result.out.find("percentile"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("clamped: 2 of 200"), std::string::npos) << result.out;

    const Dat windowed = convert({path, "--map", "window:50:150"});
    ASSERT_EQ(windowed.values.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(windowed.values[size_t(i)], clampRound((i - 50) / 100.0 * 4095.0)) << i;
    }
}

TEST_F(ImportTest, FourDimensionalInputTakesTheChosenFrame) {
    // 3 x 2 x 2 voxels, 3 frames: value = 1000 * frame + voxel index.
    std::vector<int16_t> raw;
    for (int t = 0; t < 3; ++t) {
        for (int i = 0; i < 12; ++i) raw.push_back(int16_t(1000 * t + i));
    }
    const std::string path = folder + "/series.nii";
    ASSERT_TRUE(writeNifti(path, {3, 2, 2, 3}, DT_INT16, raw.data(), 0.0, 0.0, {1, 1, 1},
                           NIFTI_FTYPE_NIFTI1_1));
    for (int frame : {0, 2}) {
        const Dat dat = convert({path, "--map", "clamp", "--frame", std::to_string(frame)});
        ASSERT_EQ(dat.values.size(), 12u);
        EXPECT_EQ(dat.dims[2], 2);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(dat.values[size_t(i)], 1000 * frame + i);
    }
}

// ---- NRRD -----------------------------------------------------------------------------------

struct NrrdCase {
    const char* name;
    const char* fileName;
    bool gzip;
};

class NrrdFiles : public ImportTest, public ::testing::WithParamInterface<NrrdCase> {};

TEST_P(NrrdFiles, ValuesAndVoxelOrderSurvive) {
    const NrrdCase& c = GetParam();
    // 5 x 4 x 3 voxels of value 50 * index, so every voxel is distinct.
    std::vector<uint16_t> raw(60);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint16_t(50 * i);
    const std::string path = folder + "/" + c.fileName;
    ASSERT_TRUE(writeNrrd(path, {5, 4, 3}, nrrdTypeUShort, raw.data(), {1, 1, 1}, c.gzip));
    // The header says what the writer did: the data really is compressed or detached.
    const std::string header = readFile(path);
    EXPECT_NE(header.find(c.gzip ? "encoding: gzip" : "encoding: raw"), std::string::npos);
    const Dat dat = convert({path, "--map", "clamp"});
    ASSERT_EQ(dat.dims[0], 5);
    ASSERT_EQ(dat.dims[1], 4);
    ASSERT_EQ(dat.dims[2], 3);
    for (int z = 0; z < 3; ++z) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(dat.at(x, y, z), std::min(4095, 50 * (x + 5 * (y + 4 * z))));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Import, NrrdFiles,
                         ::testing::Values(NrrdCase{"Gzipped", "scan.nrrd", true},
                                           NrrdCase{"DetachedRaw", "scan.nhdr", false},
                                           NrrdCase{"DetachedGzip", "packed.nhdr", true}),
                         [](const ::testing::TestParamInfo<NrrdCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ImportTest, NanBecomesZeroAndInfinitiesClamp) {
    const float inf = std::numeric_limits<float>::infinity();
    const float raw[] = {std::nanf(""), inf, -inf, 100.4f, 100.5f, 5000.0f};
    const std::string path = folder + "/odd.nrrd";
    ASSERT_TRUE(writeNrrd(path, {6, 1, 1}, nrrdTypeFloat, raw, {1, 1, 1}, false));
    ProcessResult result;
    const Dat dat = convert({path, "--map", "clamp", "--allow-single-slice"}, &result);
    const std::vector<uint16_t> expected = {0, 4095, 0, 100, 101, 4095};
    EXPECT_EQ(dat.values, expected);
    EXPECT_NE(result.out.find("values: 100.4 .. 5000"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("clamped: 3 of 6"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("nan: 1 "), std::string::npos) << result.out;
}

TEST_F(ImportTest, IsotropicResamplesToTheSmallestSpacingKeepingTheEnds) {
    // 2 x 2 x 3 voxels with spacing 0.5, 1, 2 and the linear values 10x + 100y + 1000z:
    // trilinear resampling reproduces a linear field exactly.
    std::vector<float> raw;
    for (int z = 0; z < 3; ++z) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) raw.push_back(float(10 * x + 100 * y + 1000 * z));
        }
    }
    const std::string path = folder + "/slab.nrrd";
    ASSERT_TRUE(writeNrrd(path, {2, 2, 3}, nrrdTypeFloat, raw.data(), {0.5, 1.0, 2.0}, false));
    const Dat flat = convert({path, "--map", "clamp"});
    EXPECT_EQ(flat.dims[2], 3);
    const Dat dat = convert({path, "--map", "clamp", "--isotropic"});
    ASSERT_EQ(dat.dims[0], 2);
    ASSERT_EQ(dat.dims[1], 3);
    ASSERT_EQ(dat.dims[2], 9);
    for (int z = 0; z < 9; ++z) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 2; ++x) {
                EXPECT_EQ(dat.at(x, y, z), clampRound(10 * x + 100 * (y * 0.5) + 1000 * (z * 0.25)))
                    << x << "," << y << "," << z;
            }
        }
    }
}

TEST_F(ImportTest, BinAveragesBlocksAndKeepsThePartialOnesAtTheEdge) {
    // 3 x 2 x 1: [1 3 5 / 7 9 11] in 2 x 2 x 1 blocks gives (1+3+7+9)/4 and (5+11)/2.
    const float raw[] = {1, 3, 5, 7, 9, 11};
    const std::string path = folder + "/small.nrrd";
    ASSERT_TRUE(writeNrrd(path, {3, 2, 1}, nrrdTypeFloat, raw, {1, 1, 1}, false));
    const Dat dat = convert({path, "--map", "clamp", "--bin", "2", "2", "1", "--allow-single-slice"});
    ASSERT_EQ(dat.dims[0], 2);
    ASSERT_EQ(dat.dims[1], 1);
    ASSERT_EQ(dat.dims[2], 1);
    EXPECT_EQ(dat.values[0], 5);
    EXPECT_EQ(dat.values[1], 8);
}

// ---- DICOM ----------------------------------------------------------------------------------

// Stored value of voxel (x, y) in the k-th slice along the normal.
int16_t storedValue(int x, int y, int k) {
    return int16_t(1000 + 100 * k + 10 * y + x);
}

DicomSlice makeSlice(const std::string& series, int k, double intercept) {
    DicomSlice slice;
    slice.seriesUid = series;
    slice.intercept = intercept;
    // Rows run towards -y, so the normal (row x column direction) points to -z: the first
    // slice along the normal is the one with the largest z.
    slice.orientation = {1.0, 0.0, 0.0, 0.0, -1.0, 0.0};
    slice.position = {-5.0, 3.0, 10.0 - 2.0 * k};
    slice.pixelSpacing = {0.5, 0.75};
    for (int y = 0; y < slice.rows; ++y) {
        for (int x = 0; x < slice.columns; ++x) slice.pixels.push_back(storedValue(x, y, k));
    }
    return slice;
}

// Writes the slices of a series under file names whose order, like their instance numbers,
// is not the order along the normal.
void writeSeries(const std::string& folder, const std::string& series,
                 const std::vector<int>& slices, double intercept, const std::string& tag) {
    fs::create_directories(folder);
    for (size_t i = 0; i < slices.size(); ++i) {
        DicomSlice slice = makeSlice(series, slices[i], intercept);
        slice.instanceNumber = int(slices.size() - i);
        // Slices 0..4 by name: 2, 0, 3, 1, 4 along the normal.
        const int nameNumber = (slices[i] * 2 + 1) % 5;
        const std::string name = folder + "/" + tag + std::to_string(nameNumber) + ".dcm";
        ASSERT_TRUE(writeDicomSlice(name, slice)) << name;
    }
}

const std::string kSeriesA = "1.2.826.0.1.3680043.2.1125.101";
const std::string kSeriesB = "1.2.826.0.1.3680043.2.1125.202";

TEST_F(ImportTest, DicomSeriesIsOrderedAlongTheNormalWithTheRescaleApplied) {
    const std::string series = folder + "/series";
    // Written in the order 3, 0, 4, 1, 2 along the normal.
    writeSeries(series, kSeriesA, {3, 0, 4, 1, 2}, -1000.0, "img");
    ProcessResult result;
    const Dat dat = convert({series}, &result);
    ASSERT_EQ(dat.dims[0], 4);
    ASSERT_EQ(dat.dims[1], 3);
    ASSERT_EQ(dat.dims[2], 5);
    // CT input maps by default as Hounsfield units + 1024: stored - 1000 + 1024.
    for (int k = 0; k < 5; ++k) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_EQ(dat.at(x, y, k), storedValue(x, y, k) + 24);
        }
    }
    EXPECT_NE(result.out.find("ct"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("spacing 0.75 x 0.5 x 2"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST_F(ImportTest, DicomMissingSliceIsReportedAndTheRestKeepsItsOrder) {
    const std::string series = folder + "/gap";
    writeSeries(series, kSeriesA, {4, 0, 3, 1}, -1000.0, "slice");
    ProcessResult result;
    const Dat dat = convert({series}, &result);
    EXPECT_NE(result.err.find("1 slice missing"), std::string::npos) << result.err;
    ASSERT_EQ(dat.dims[2], 4);
    const int present[] = {0, 1, 3, 4};
    for (int z = 0; z < 4; ++z) EXPECT_EQ(dat.at(2, 1, z), storedValue(2, 1, present[z]) + 24);
}

TEST_F(ImportTest, DicomFolderWithTwoSeriesTakesTheLargestOrTheChosenOne) {
    const std::string mixed = folder + "/two";
    writeSeries(mixed, kSeriesA, {0, 1, 2}, -1000.0, "a");
    writeSeries(mixed, kSeriesB, {0, 1, 2, 3, 4}, -1024.0, "b");
    const Dat largest = convert({mixed});
    ASSERT_EQ(largest.dims[2], 5);
    EXPECT_EQ(largest.at(1, 2, 4), storedValue(1, 2, 4));
    const Dat chosen = convert({mixed, "--series", kSeriesA});
    ASSERT_EQ(chosen.dims[2], 3);
    EXPECT_EQ(chosen.at(1, 2, 2), storedValue(1, 2, 2) + 24);
}

TEST_F(ImportTest, DicomMultiFrameFileKeepsItsFramesInOrder) {
    DicomSlice image = makeSlice(kSeriesA, 0, -1024.0);
    image.frames = 3;
    image.pixels.clear();
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) image.pixels.push_back(storedValue(x, y, k));
        }
    }
    const std::string path = folder + "/multi.dcm";
    ASSERT_TRUE(writeDicomSlice(path, image));
    const Dat dat = convert({path, "--map", "window:1000:1300"});
    ASSERT_EQ(dat.dims[0], 4);
    ASSERT_EQ(dat.dims[1], 3);
    ASSERT_EQ(dat.dims[2], 3);
    // The rescale applies before the window: stored - 1024 in -24..276 maps from -24..276.
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(dat.at(x, y, k),
                          clampRound((storedValue(x, y, k) - 1024 - 1000) / 300.0 * 4095.0));
            }
        }
    }
}

TEST_F(ImportTest, ProgressIsShownOnATerminalOnly) {
    const std::string series = folder + "/series";
    writeSeries(series, kSeriesA, {0, 1, 2, 3, 4}, -1000.0, "img");
    const std::string command =
        quote(TESSARON_IMPORT_BIN) + " " + quote(series) + " -o " + quote(outFolder + "/scan.dat");
    // script gives the converter a terminal and copies what it shows.
    const std::string shown = folder + "/terminal.txt";
    const std::string wrapped = "script -qec " + quote(command) + " /dev/null >" + quote(shown);
    ASSERT_EQ(std::system(wrapped.c_str()), 0) << readFile(shown);
    const std::string terminal = readFile(shown);
    EXPECT_NE(terminal.find("Reading DICOM slices"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("100%"), std::string::npos) << terminal;

    ProcessResult result;
    convert({series}, &result);
    EXPECT_EQ(result.err.find("Reading DICOM slices"), std::string::npos) << result.err;
}

// ---- Refusals -------------------------------------------------------------------------------

struct Refusal {
    const char* name;
    // Builds the input in the folder and returns the arguments (without -o).
    std::vector<std::string> (*setUp)(const std::string& folder);
    const char* reason;  // a word the message must contain
};

std::vector<std::string> textFile(const std::string& folder, const std::string& name) {
    std::ofstream(folder + "/" + name) << "this is not an image\n";
    return {folder + "/" + name};
}

std::vector<std::string> uint8Nifti(const std::string& folder, std::vector<int64_t> dims,
                                    std::array<double, 3> spacing) {
    size_t count = 1;
    for (int64_t d : dims) count *= size_t(d);
    std::vector<uint8_t> raw(count, 7);
    const std::string path = folder + "/scan.nii";
    writeNifti(path, dims, DT_UINT8, raw.data(), 0.0, 0.0, spacing, NIFTI_FTYPE_NIFTI1_1);
    return {path};
}

const Refusal kRefusals[] = {
    {"MissingInput", [](const std::string& f) { return std::vector<std::string>{f + "/none.nii"}; },
     "cannot open"},
    {"GarbageNifti", [](const std::string& f) { return textFile(f, "bad.nii"); }, "NIfTI"},
    {"GarbageNrrd", [](const std::string& f) { return textFile(f, "bad.nrrd"); }, "NRRD"},
    {"NotDicom", [](const std::string& f) { return textFile(f, "notes.txt"); }, "DICOM"},
    {"FolderWithoutImages",
     [](const std::string& f) {
         fs::create_directory(f + "/empty");
         textFile(f + "/empty", "readme.txt");
         return std::vector<std::string>{f + "/empty"};
     },
     "DICOM"},
    {"SideOfZero",
     [](const std::string& f) {
         std::ofstream(f + "/zero.nhdr") << "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 0 2\n"
                                            "encoding: raw\ndata file: zero.raw\n";
         std::ofstream(f + "/zero.raw");
         return std::vector<std::string>{f + "/zero.nhdr"};
     },
     "zero"},
    {"ComplexSamples",
     [](const std::string& f) {
         std::vector<float> raw(2 * 8, 1.0f);
         writeNifti(f + "/complex.nii", {2, 2, 2}, DT_COMPLEX64, raw.data(), 0, 0, {1, 1, 1},
                    NIFTI_FTYPE_NIFTI1_1);
         return std::vector<std::string>{f + "/complex.nii"};
     },
     "unsupported"},
    {"SideAboveLimit",
     [](const std::string& f) {
         return uint8Nifti(f, {40000, 1, 1}, {1, 1, 1});
     },
     "32767"},
    {"IsotropicSideAboveLimit",
     [](const std::string& f) {
         auto args = uint8Nifti(f, {2, 2, 2}, {1.0, 1.0, 1e-5});
         args.push_back("--isotropic");
         return args;
     },
     "32767"},
    {"IsotropicWithoutSpacing",
     [](const std::string& f) {
         const uint8_t raw[8] = {};
         writeNrrd(f + "/plain.nrrd", {2, 2, 2}, nrrdTypeUChar, raw, {1.0, AIR_NAN, 1.0}, false);
         return std::vector<std::string>{f + "/plain.nrrd", "--isotropic"};
     },
     "spacing"},
    {"NotEnoughMemory",
     [](const std::string& f) {
         // A header claiming 30000^3 float samples: far beyond any memory, refused before
         // anything is allocated.
         auto args = uint8Nifti(f, {2, 2, 2}, {1, 1, 1});
         std::fstream file(args[0], std::ios::in | std::ios::out | std::ios::binary);
         const int16_t dims[4] = {3, 30000, 30000, 30000};
         const int16_t type[2] = {DT_FLOAT32, 32};  // datatype, bitpix
         file.seekp(40);
         file.write(reinterpret_cast<const char*>(dims), sizeof dims);
         file.seekp(70);
         file.write(reinterpret_cast<const char*>(type), sizeof type);
         return args;
     },
     "memory"},
    {"BadMapping",
     [](const std::string& f) {
         auto args = uint8Nifti(f, {2, 2, 2}, {1, 1, 1});
         args.insert(args.end(), {"--map", "window:10:5"});
         return args;
     },
     "--map"},
    {"FrameOutOfRange",
     [](const std::string& f) {
         auto args = uint8Nifti(f, {2, 2, 2, 3}, {1, 1, 1});
         args.insert(args.end(), {"--frame", "3"});
         return args;
     },
     "frame"},
    {"BinFactorZero",
     [](const std::string& f) {
         auto args = uint8Nifti(f, {2, 2, 2}, {1, 1, 1});
         args.insert(args.end(), {"--bin", "0", "1", "1"});
         return args;
     },
     "--bin"},
    {"UnknownSeries",
     [](const std::string& f) {
         writeSeries(f + "/s", kSeriesA, {0, 1, 2}, 0.0, "s");
         return std::vector<std::string>{f + "/s", "--series", "1.2.3.4"};
     },
     "series"},
    {"TwoSeriesOfEqualSize",
     [](const std::string& f) {
         writeSeries(f + "/s", kSeriesA, {0, 1, 2}, 0.0, "a");
         writeSeries(f + "/s", kSeriesB, {0, 1, 2}, 0.0, "b");
         return std::vector<std::string>{f + "/s"};
     },
     "--series"},
    {"SlicesOfDifferentSize",
     [](const std::string& f) {
         writeSeries(f + "/s", kSeriesA, {0, 1, 2}, 0.0, "s");
         DicomSlice odd = makeSlice(kSeriesA, 3, 0.0);
         odd.columns = 5;
         odd.pixels.assign(15, 0);
         writeDicomSlice(f + "/s/odd.dcm", odd);
         return std::vector<std::string>{f + "/s"};
     },
     "mixed series"},
    {"SlicesOfDifferentOrientation",
     [](const std::string& f) {
         writeSeries(f + "/s", kSeriesA, {0, 1, 2}, 0.0, "s");
         DicomSlice odd = makeSlice(kSeriesA, 3, 0.0);
         odd.orientation = {0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
         writeDicomSlice(f + "/s/odd.dcm", odd);
         return std::vector<std::string>{f + "/s"};
     },
     "mixed series"},
};

class Refusals : public ImportTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ExitTwoWithOneLineAndNoOutputFile) {
    std::vector<std::string> args = GetParam().setUp(folder);
    args.push_back("-o");
    args.push_back(outFolder + "/result.dat");
    const ProcessResult result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(countLines(result.err), 1) << result.err;
    EXPECT_EQ(result.err.rfind("tessaron-import: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
    EXPECT_EQ(outputsLeft(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Import, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ImportTest, ASideAboveTheLimitConvertsOnceBinned) {
    const std::vector<std::string> input = uint8Nifti(folder, {40000, 1, 1}, {1, 1, 1});
    const Dat dat = convert({input[0], "--map", "clamp", "--bin", "2", "1", "1",
                             "--allow-single-slice"});
    EXPECT_EQ(dat.dims[0], 20000);
    ASSERT_EQ(dat.values.size(), 20000u);
    EXPECT_EQ(dat.values.back(), 7);
}

TEST_F(ImportTest, UnwritableOutputIsRefused) {
    const std::vector<std::string> input = uint8Nifti(folder, {2, 2, 2}, {1, 1, 1});
    const ProcessResult result = run({input[0], "-o", folder + "/no/such/folder/out.dat"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(countLines(result.err), 1) << result.err;
    EXPECT_FALSE(fs::exists(folder + "/no"));
}

// ---- The result in the rest of the system ---------------------------------------------------

TEST_F(ImportTest, ConvertedSeriesLoadsAndRenders) {
    const std::string series = folder + "/series";
    writeSeries(series, kSeriesA, {0, 1, 2, 3, 4}, -1000.0, "img");
    const std::string dat = outFolder + "/scan.dat";
    ASSERT_EQ(run({series, "-o", dat, "--quiet"}).status, 0);

    VolData volume;
    ASSERT_TRUE(volume.loadFile(dat));
    EXPECT_EQ(volume.getDimX(), 4);
    EXPECT_EQ(volume.getDimY(), 3);
    EXPECT_EQ(volume.getDimZ(), 5);

    const std::string png = outFolder + "/scan.png";
    std::string command = quote(TESSARON_RENDER_BIN) + " " + quote(dat) + " -o " + quote(png) +
                          " --size 32 --mode max-intensity --quiet 2>" +
                          quote(folder + "/render.txt");
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << readFile(folder + "/render.txt");
    const std::string picture = readFile(png);
    ASSERT_GT(picture.size(), 8u);
    EXPECT_EQ(picture.substr(1, 3), "PNG");
}

}  // namespace
