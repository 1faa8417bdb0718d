// tessaron-import run as a process on scans written by the format libraries themselves:
// values and voxel order of each format, the mappings, frames, resampling, block averaging,
// DICOM series handling, every refusal, and the result loading and rendering.
#include <gtest/gtest.h>
#include <nifti2_io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    {"NrrdSidesBeyond64Bits",
     [](const std::string& f) {
         // Found by fuzzing: the product of the sides overflowed a signed 64-bit stride.
         std::ofstream(f + "/huge.nrrd") << "NRRD0001\ntype: unsigned char\ndimension: 2\n"
                                            "sizes: 4 3886922592512670606\nencoding: raw\n\n"
                                         << std::string(16, '\1');
         return std::vector<std::string>{f + "/huge.nrrd"};
     },
     "not enough memory"},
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

// ---- Hostile input --------------------------------------------------------------------------

std::vector<std::string> allFilesBelow(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    return names;
}

void cutFile(const std::string& path, size_t keep) {
    const std::string bytes = readFile(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(std::min(keep, bytes.size())));
}

// A cut-off DICOM file is refused as the only input and skipped with a warning in a folder, at
// every kind of place the cut can fall (GDCM used to abort the process on several of them).
struct DicomCut {
    const char* name;
    size_t keep;  // bytes kept from the start of a 4 x 3 slice of 900-odd bytes
};

class DicomCuts : public ImportTest, public ::testing::WithParamInterface<DicomCut> {};

TEST_P(DicomCuts, CutOffFileIsRefusedAloneAndSkippedInAFolder) {
    const std::string series = folder + "/series";
    writeSeries(series, kSeriesA, {0, 1, 2}, -1000.0, "img");
    const std::string cut = folder + "/cut.dcm";
    ASSERT_TRUE(writeDicomSlice(cut, makeSlice(kSeriesA, 3, -1000.0)));
    cutFile(cut, GetParam().keep);

    const ProcessResult alone = run({"--quiet", cut, "-o", outFolder + "/alone.dat"});
    EXPECT_EQ(alone.status, 2) << alone.err;
    EXPECT_EQ(countLines(alone.err), 1) << alone.err;
    EXPECT_NE(alone.err.find("cut.dcm"), std::string::npos) << alone.err;
    EXPECT_TRUE(outputsLeft().empty());

    fs::copy_file(cut, series + "/zz-cut.dcm");
    ProcessResult inFolder;
    const Dat dat = convert({series}, &inFolder);
    EXPECT_EQ(dat.dims[2], 3);
    EXPECT_NE(inFolder.err.find("warning: skipped '" + series + "/zz-cut.dcm'"), std::string::npos)
        << inFolder.err;
}

INSTANTIATE_TEST_SUITE_P(Import, DicomCuts,
                         ::testing::Values(DicomCut{"InThePreamble", 130},
                                           DicomCut{"InTheFileMetaInformation", 200},
                                           DicomCut{"InTheDataSet", 460},
                                           DicomCut{"InThePixelData", 900}),
                         [](const ::testing::TestParamInfo<DicomCut>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ImportTest, DicomCutRightAfterTheFileMetaInformationNamesIt) {
    // The size of the file meta information depends on the writer: the cut is placed by it.
    const std::string path = folder + "/meta.dcm";
    ASSERT_TRUE(writeDicomSlice(path, makeSlice(kSeriesA, 0, 0.0)));
    const std::string bytes = readFile(path);
    const uint32_t groupLength = uint8_t(bytes[140]) | uint8_t(bytes[141]) << 8 |
                                 uint8_t(bytes[142]) << 16 | uint32_t(uint8_t(bytes[143])) << 24;
    cutFile(path, 144 + groupLength);
    const ProcessResult result = run({path, "-o", outFolder + "/x.dat"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cut off after its file meta information"), std::string::npos)
        << result.err;
}

TEST_F(ImportTest, NrrdHeaderLinesTooLongForTheLibraryAreRefused) {
    struct Case {
        std::string header;
        const char* reason;
    };
    const Case cases[] = {
        {"NRRD0004\ntype: uchar\ndimension: 3\nsizes: 16 12 8" + std::string(1000, ' ') +
             "\nencoding: raw\n\n",
         "characters long"},
        {"NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 2 2\nencoding: raw\n"
         "content: " + std::string(600, 'x') + "\n\n",
         "characters long"},
        // The format of several data files goes to a printf-style function.
        {"NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 2 2\nencoding: raw\n"
         "data file: slice%s%n.raw 1 2 1\n",
         "data file format"},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/long.nhdr";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.header << std::string(8, '\0');
        const ProcessResult result = run({path, "-o", outFolder + "/x.dat"});
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(countLines(result.err), 1) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    }
    EXPECT_TRUE(outputsLeft().empty());
}

TEST_F(ImportTest, LinkLoopsInADicomFolderAreSearchedOnce) {
    const std::string series = folder + "/scans/series";
    writeSeries(series, kSeriesA, {0, 1, 2, 3}, -1000.0, "img");
    fs::create_directory_symlink(".", series + "/a");
    fs::create_directory_symlink(".", series + "/b");
    fs::create_directory_symlink("..", series + "/up");
    fs::create_directory_symlink(series, series + "/self");
    // Another series beside the folder, reachable only through the link to the parent.
    writeSeries(folder + "/scans/other", kSeriesB, {0, 1, 2, 3, 4}, 0.0, "o");
    ProcessResult result;
    const std::string output = outFolder + "/loop.dat";
    result = process_run::run("timeout 120", TESSARON_IMPORT_BIN, {series, "-o", output}, folder);
    ASSERT_EQ(result.status, 0) << result.err;
    const Dat dat = readDat(output);
    EXPECT_EQ(dat.dims[2], 4) << "each slice once, nothing from above the folder";
    EXPECT_EQ(dat.at(1, 1, 3), storedValue(1, 1, 3) + 24);
    for (const char* link : {"/a'", "/b'", "/up'", "/self'"}) {
        EXPECT_NE(result.err.find(link), std::string::npos) << link << "\n" << result.err;
    }
}

TEST_F(ImportTest, NamedPipesAreRefusedAtOnce) {
    // No writer ever opens these pipes: reading one would block for good.
    const std::string pipe = folder + "/pipe";
    ASSERT_EQ(::mkfifo((pipe + ".nii").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((pipe + ".dcm").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder + "/data.raw").c_str(), 0600), 0);
    std::ofstream(folder + "/detached.nhdr")
        << "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 2 2\nencoding: raw\n"
           "data file: data.raw\n";
    for (const std::string& input :
         {pipe + ".nii", pipe + ".dcm", folder + "/detached.nhdr"}) {
        const ProcessResult result = process_run::run(
            "timeout 60", TESSARON_IMPORT_BIN, {input, "-o", outFolder + "/x.dat"}, folder);
        EXPECT_EQ(result.status, 2) << input << ": " << result.err;
        EXPECT_NE(result.err.find("named pipe"), std::string::npos) << result.err;
        EXPECT_EQ(countLines(result.err), 1) << result.err;
    }
    // In a DICOM folder a pipe is skipped with a warning.
    const std::string series = folder + "/series";
    writeSeries(series, kSeriesA, {0, 1, 2}, -1000.0, "img");
    ASSERT_EQ(::mkfifo((series + "/pipe.dcm").c_str(), 0600), 0);
    const ProcessResult result = process_run::run(
        "timeout 60", TESSARON_IMPORT_BIN, {series, "-o", outFolder + "/x.dat"}, folder);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("skipped '" + series + "/pipe.dcm': not a regular file"),
              std::string::npos)
        << result.err;
}

// Pixel data that is not all in the file is refused: the header's length is compared with the
// bytes really there.
struct MissingPixels {
    const char* name;
    void (*setUp)(const std::string& folder);  // writes folder/in (a file or a folder)
    const char* reason;
};

const MissingPixels kMissingPixels[] = {
    {"SliceCutBy700Bytes",
     [](const std::string& f) {
         DicomSlice slice = makeSlice(kSeriesA, 0, 0.0);
         slice.columns = slice.rows = 32;
         slice.pixels.assign(32 * 32, 1200);
         ASSERT_TRUE(writeDicomSlice(f + "/in", slice));
         cutFile(f + "/in", readFile(f + "/in").size() - 700);
     },
     "pixel data is cut off"},
    {"HugeRowsAndColumnsWith32Bytes",
     [](const std::string& f) {
         fs::create_directory(f + "/in");
         for (int k = 0; k < 2; ++k) {
             DicomSlice slice = makeSlice(kSeriesA, k, 0.0);
             slice.columns = slice.rows = 16000;
             slice.pixels.assign(16, 1000);
             ASSERT_TRUE(writeDicomSlice(f + "/in/s" + std::to_string(k) + ".dcm", slice));
         }
     },
     "pixel data is cut off"},
    {"FortyFramesDeclaredOneHeld",
     [](const std::string& f) {
         DicomSlice image = makeSlice(kSeriesA, 0, 0.0);
         image.frames = 40;  // the pixels hold one frame
         ASSERT_TRUE(writeDicomSlice(f + "/in", image));
     },
     "pixel data is cut off"},
    {"JpegLosslessCutBy300Bytes",
     [](const std::string& f) {
         DicomSlice slice = makeSlice(kSeriesA, 0, 0.0);
         slice.columns = slice.rows = 64;
         slice.pixels.clear();
         for (int i = 0; i < 64 * 64; ++i) slice.pixels.push_back(int16_t((i * 7919) % 4000));
         slice.jpegLossless = true;
         ASSERT_TRUE(writeDicomSlice(f + "/in", slice));
         cutFile(f + "/in", readFile(f + "/in").size() - 300);
     },
     "compressed pixel data is cut off"},
};

class MissingPixelData : public ImportTest, public ::testing::WithParamInterface<MissingPixels> {};

TEST_P(MissingPixelData, IsRefusedNotFilledWithZeros) {
    GetParam().setUp(folder);
    const ProcessResult result =
        process_run::run("timeout 120", TESSARON_IMPORT_BIN,
                         {folder + "/in", "-o", outFolder + "/x.dat", "--allow-single-slice"},
                         folder);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(countLines(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
    EXPECT_TRUE(outputsLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(Import, MissingPixelData, ::testing::ValuesIn(kMissingPixels),
                         [](const ::testing::TestParamInfo<MissingPixels>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ImportTest, JpegLosslessSeriesKeepsItsValues) {
    // The compressed fixture of the case above, whole: its values survive exactly.
    const std::string series = folder + "/jpeg";
    fs::create_directory(series);
    for (int k = 0; k < 2; ++k) {
        DicomSlice slice = makeSlice(kSeriesA, k, -1024.0);
        slice.jpegLossless = true;
        ASSERT_TRUE(writeDicomSlice(series + "/s" + std::to_string(k) + ".dcm", slice));
    }
    const Dat dat = convert({series});
    ASSERT_EQ(dat.dims[2], 2);
    EXPECT_EQ(dat.at(3, 2, 1), storedValue(3, 2, 1));
}

// Overwrites two bytes (little-endian) or eight at an offset of a written file.
void patchFile(const std::string& path, size_t offset, const void* bytes, size_t count) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(offset));
    file.write(static_cast<const char*>(bytes), std::streamsize(count));
}

TEST_F(ImportTest, NiftiDimensionsAreTakenAsTheFileHoldsThem) {
    // dim[2] = 0 in a NIfTI-1 header (dim[] starts at byte 40): a side of 0, not 1.
    std::vector<uint8_t> raw(8, 9);
    const std::string zero = folder + "/zero.nii";
    ASSERT_TRUE(writeNifti(zero, {2, 2, 2}, DT_UINT8, raw.data(), 0, 0, {1, 1, 1},
                           NIFTI_FTYPE_NIFTI1_1));
    const int16_t side = 0;
    patchFile(zero, 40 + 2 * 2, &side, 2);
    ProcessResult result = run({zero, "-o", outFolder + "/x.dat"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("side of 0"), std::string::npos) << result.err;

    // A NIfTI-2 file claiming 2^40 frames (dim[] starts at byte 16, 8 bytes each) holds two:
    // frame 2^33 + 1 is refused, not read as frame 0.
    std::vector<uint8_t> frames(16);
    for (int i = 0; i < 16; ++i) frames[size_t(i)] = uint8_t(i);
    const std::string many = folder + "/many.nii";
    ASSERT_TRUE(writeNifti(many, {2, 2, 2, 2}, DT_UINT8, frames.data(), 0, 0, {1, 1, 1},
                           NIFTI_FTYPE_NIFTI2_1));
    const int64_t claimed = int64_t(1) << 40;
    patchFile(many, 16 + 8 * 4, &claimed, 8);
    result = run({many, "-o", outFolder + "/x.dat", "--frame", "8589934593"});
    EXPECT_EQ(result.status, 2) << result.out;
    EXPECT_EQ(countLines(result.err), 1) << result.err;
    EXPECT_NE(result.err.find("cannot hold them"), std::string::npos) << result.err;
    EXPECT_TRUE(outputsLeft().empty());
}

TEST_F(ImportTest, NiftiSummaryNamesTheVersionAndNonFiniteValuesAreCounted) {
    const float inf = std::numeric_limits<float>::infinity();
    const float raw[8] = {std::nanf(""), inf, -inf, 10.0f, 20.0f, std::nanf(""), 30.0f, 40.0f};
    for (int version : {1, 2}) {
        const std::string path = folder + "/odd" + std::to_string(version) + ".nii";
        ASSERT_TRUE(writeNifti(path, {2, 2, 2}, DT_FLOAT32, raw, 0, 0, {1, 1, 1},
                               version == 1 ? NIFTI_FTYPE_NIFTI1_1 : NIFTI_FTYPE_NIFTI2_1));
        ProcessResult result;
        const Dat dat = convert({path, "--map", "clamp"}, &result);
        const std::vector<uint16_t> expected = {0, 4095, 0, 10, 20, 0, 30, 40};
        EXPECT_EQ(dat.values, expected) << "NaN -> 0, +inf -> 4095, -inf -> 0";
        EXPECT_NE(result.out.find(version == 1 ? "read: NIfTI-1 " : "read: NIfTI-2 "),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("nan: 2 values became 0"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("infinite: 1 values became 4095, 1 became 0"),
                  std::string::npos)
            << result.out;
    }
}

TEST_F(ImportTest, NiftiLibraryMessagesNeverReachTheUser) {
    // A header whose image file is missing, a header of a wrong size, and two headers the
    // library prints an error about whatever its debug level (eight dimensions of nine, an
    // unknown sample type): the user gets our one line.
    std::vector<uint8_t> raw(8, 1);
    const std::string pair = folder + "/pair.hdr";
    ASSERT_TRUE(writeNifti(pair, {2, 2, 2}, DT_UINT8, raw.data(), 0, 0, {1, 1, 1},
                           NIFTI_FTYPE_NIFTI1_2));
    fs::remove(folder + "/pair.img");
    std::ofstream(folder + "/short.nii", std::ios::binary) << std::string(400, '\x5c');
    struct Patch {
        const char* name;
        std::streamoff offset;  // of a 16-bit field in the NIfTI-1 header
        int16_t value;
    };
    std::vector<std::string> inputs = {pair, folder + "/short.nii"};
    for (const Patch& patch : {Patch{"ninedims.nii", 40, 9}, Patch{"oddtype.nii", 70, 9999}}) {
        const std::string path = folder + "/" + patch.name;
        ASSERT_TRUE(writeNifti(path, {2, 2, 2}, DT_UINT8, raw.data(), 0, 0, {1, 1, 1},
                               NIFTI_FTYPE_NIFTI1_1));
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(patch.offset);
        file.write(reinterpret_cast<const char*>(&patch.value), sizeof patch.value);
        ASSERT_TRUE(file.good()) << path;
        inputs.push_back(path);
    }
    for (const std::string& input : inputs) {
        const ProcessResult result = run({input, "-o", outFolder + "/x.dat"});
        EXPECT_EQ(result.status, 2) << input;
        EXPECT_EQ(countLines(result.err), 1) << result.err;
        EXPECT_EQ(result.err.rfind("tessaron-import: ", 0), 0u) << result.err;
        EXPECT_TRUE(outputsLeft().empty()) << input;
    }
}

TEST_F(ImportTest, ASingleSliceNeedsToBeAskedFor) {
    DicomSlice slice = makeSlice(kSeriesA, 0, -1024.0);
    const std::string path = folder + "/one.dcm";
    ASSERT_TRUE(writeDicomSlice(path, slice));
    const std::vector<std::string> nifti = uint8Nifti(folder, {64, 64, 1}, {1, 1, 1});
    for (const std::string& input : {path, nifti[0]}) {
        const ProcessResult refused = run({input, "-o", outFolder + "/x.dat"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(countLines(refused.err), 1) << refused.err;
        EXPECT_NE(refused.err.find("--allow-single-slice"), std::string::npos) << refused.err;
        EXPECT_TRUE(outputsLeft().empty());
        const Dat dat = convert({input, "--allow-single-slice"});
        EXPECT_EQ(dat.dims[2], 1);
    }
}

TEST_F(ImportTest, AnOutputIsNeverAnInput) {
    const std::vector<std::string> input = uint8Nifti(folder, {2, 2, 2}, {1, 1, 1});
    const std::string original = readFile(input[0]);
    fs::create_hard_link(input[0], folder + "/alias.nii");
    const std::string series = folder + "/series";
    writeSeries(series, kSeriesA, {0, 1, 2}, -1000.0, "img");
    const std::string slice = series + "/img1.dcm";
    const std::string sliceBytes = readFile(slice);
    std::ofstream(folder + "/d.nhdr") << "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 2 2\n"
                                         "encoding: raw\ndata file: d.raw\n";
    std::ofstream(folder + "/d.raw", std::ios::binary) << std::string(8, '\x07');
    const std::vector<std::vector<std::string>> cases = {
        {input[0], "-o", input[0]},
        {input[0], "-o", folder + "/alias.nii"},          // the same file by another name
        {input[0], "-o", folder + "/./scan.nii"},
        {series, "-o", slice},                            // a slice of the folder read
        {folder + "/d.nhdr", "-o", folder + "/d.raw"},    // the detached data file
    };
    for (const std::vector<std::string>& args : cases) {
        const ProcessResult result = run(args);
        EXPECT_EQ(result.status, 2) << args.back();
        EXPECT_EQ(countLines(result.err), 1) << result.err;
        EXPECT_NE(result.err.find("same file"), std::string::npos) << result.err;
    }
    EXPECT_EQ(readFile(input[0]), original);
    EXPECT_EQ(readFile(slice), sliceBytes);
    EXPECT_EQ(readFile(folder + "/d.raw"), std::string(8, '\x07'));
}

TEST_F(ImportTest, SpecialFilesAsOutputAreWrittenInPlaceOrRefused) {
    const std::vector<std::string> input = uint8Nifti(folder, {2, 2, 2}, {1, 1, 1});
    // A character device (the null device's numbers, made here) stays a device.
    const std::string device = outFolder + "/null";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ProcessResult result = run({input[0], "-o", device, "--quiet"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_character_file(device));
    // A named pipe with a reader receives the volume; without one it is refused at once.
    const std::string pipe = outFolder + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string received = folder + "/received.dat";
    const std::string command = "cat " + quote(pipe) + " >" + quote(received) + " & " +
                                quote(TESSARON_IMPORT_BIN) + " " + quote(input[0]) + " -o " +
                                quote(pipe) + " --quiet; status=$?; wait; exit $status";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(fs::is_fifo(pipe));
    const Dat dat = readDat(received);
    EXPECT_EQ(dat.dims[0], 2);
    result = process_run::run("timeout 60", TESSARON_IMPORT_BIN, {input[0], "-o", pipe}, folder);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("no reader"), std::string::npos) << result.err;
    // A folder is refused.
    result = run({input[0], "-o", outFolder});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("folder"), std::string::npos) << result.err;
    std::vector<std::string> left = allFilesBelow(outFolder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"null", "pipe"})) << "no temporary file left";
}

TEST_F(ImportTest, ALongValidOutputNameIsWritten) {
    const std::vector<std::string> input = uint8Nifti(folder, {2, 2, 2}, {1, 1, 1});
    const std::string name = std::string(250, 'v') + ".dat";  // 254 characters
    const ProcessResult result = run({input[0], "-o", outFolder + "/" + name, "--quiet"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(outputsLeft(), std::vector<std::string>{name});
}

// The address-space limit (ulimit -v) that these tests set cannot hold AddressSanitizer's shadow
// memory, so a sanitizer build runs them in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitsWork = false;
#else
constexpr bool kAddressSpaceLimitsWork = true;
#endif

TEST_F(ImportTest, MemoryIsCheckedAgainstTheRealLimitBeforeReading) {
    if (!kAddressSpaceLimitsWork) GTEST_SKIP() << "ulimit -v leaves no room for the sanitizer";
    // 1024 x 1024 x 256 int8 in a gzipped NIfTI of a few hundred kilobytes: converting it takes
    // 6 bytes per voxel (1.5 GiB); under an address-space limit of 1 GiB it is refused before
    // the data is read, saying how much it needs.
    const std::string path = folder + "/big.nii.gz";
    {
        std::vector<int8_t> raw(size_t(1024) * 1024 * 256, 3);
        ASSERT_TRUE(writeNifti(path, {1024, 1024, 256}, DT_INT8, raw.data(), 0, 0, {1, 1, 1},
                               NIFTI_FTYPE_NIFTI1_1));
    }
    ASSERT_LT(fs::file_size(path), 2u << 20);
    const ProcessResult limited = process_run::run(
        "ulimit -v 1048576;", TESSARON_IMPORT_BIN, {path, "-o", outFolder + "/x.dat"}, folder);
    EXPECT_EQ(limited.status, 2);
    EXPECT_EQ(countLines(limited.err), 1) << limited.err;
    EXPECT_NE(limited.err.find("MiB needed"), std::string::npos) << limited.err;
    EXPECT_TRUE(outputsLeft().empty());

    // An NRRD header claiming 20000 x 20000 x 2 voxels (memory would hold them) with 16 bytes
    // of data is refused from the header, before anything of that size is allocated.
    std::ofstream(folder + "/claim.nhdr") << "NRRD0004\ntype: uchar\ndimension: 3\n"
                                             "sizes: 20000 20000 2\nencoding: raw\n"
                                             "data file: claim.raw\n";
    std::ofstream(folder + "/claim.raw", std::ios::binary) << std::string(16, '\x01');
    const ProcessResult claim =
        process_run::run("ulimit -v 16777216;", TESSARON_IMPORT_BIN,
                         {folder + "/claim.nhdr", "-o", outFolder + "/x.dat"}, folder);
    EXPECT_EQ(claim.status, 2);
    EXPECT_NE(claim.err.find("cannot hold them"), std::string::npos) << claim.err;
}

TEST_F(ImportTest, IsotropicResamplingIsCheckedWithBothGrids) {
    if (!kAddressSpaceLimitsWork) GTEST_SKIP() << "ulimit -v leaves no room for the sanitizer";
    // 512 x 512 x 32 voxels 16 times as thick as wide become 512 x 512 x 497: with the input's
    // floats and the result's floats and densities about 780 MiB, refused under a 700 MiB
    // address space limit before the resampling starts.
    const std::vector<std::string> input = uint8Nifti(folder, {512, 512, 32}, {1, 1, 16});
    const ProcessResult result = process_run::run(
        "ulimit -v 716800;", TESSARON_IMPORT_BIN,
        {input[0], "-o", outFolder + "/x.dat", "--isotropic"}, folder);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(countLines(result.err), 1) << result.err;
    EXPECT_NE(result.err.find("--isotropic: not enough memory for 512 x 512 x 497 voxels"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("MiB needed"), std::string::npos) << result.err;
}

TEST_F(ImportTest, SeriesMessagesNameWhatTheyMean) {
    // Two series of the same size: the refusal lists both UIDs.
    writeSeries(folder + "/s", kSeriesA, {0, 1, 2}, 0.0, "a");
    writeSeries(folder + "/s", kSeriesB, {0, 1, 2}, 0.0, "b");
    ProcessResult result = run({folder + "/s", "-o", outFolder + "/x.dat"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(kSeriesA), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(kSeriesB), std::string::npos) << result.err;

    // A stray position far away: a gap, not 9223372036854775807 missing slices.
    const std::string far = folder + "/far";
    writeSeries(far, kSeriesA, {0, 1, 2}, -1000.0, "img");
    DicomSlice stray = makeSlice(kSeriesA, 3, -1000.0);
    stray.position[2] = -1e300;
    ASSERT_TRUE(writeDicomSlice(far + "/stray.dcm", stray));
    convert({far}, &result);
    EXPECT_NE(result.err.find("gap of about"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("9223372036854775807"), std::string::npos) << result.err;
}

// A full disk: a small memory file system where this process may mount one, else a file size
// limit (the write then fails with "File too large" instead of "No space left on device").
class FullDisk {
public:
    explicit FullDisk(const std::string& folder) : path(folder + "/small") {
        fs::create_directory(path);
        mounted = std::system(("mount -t tmpfs -o size=64k tmpfs " + quote(path) +
                               " 2>/dev/null").c_str()) == 0;
    }
    ~FullDisk() {
        if (mounted) std::system(("umount " + quote(path)).c_str());
    }
    // Shell text to put before the command.
    std::string launcher() const { return mounted ? std::string() : "ulimit -f 64;"; }
    const char* reason() const { return mounted ? "No space left on device" : "File too large"; }
    std::string path;
    bool mounted = false;
};

TEST_F(ImportTest, AFullDiskNamesTheFileAndTheReason) {
    const std::vector<std::string> input = uint8Nifti(folder, {64, 64, 64}, {1, 1, 1});
    FullDisk disk(folder);
    const std::string output = disk.path + "/scan.dat";
    const ProcessResult result = process_run::run(disk.launcher(), TESSARON_IMPORT_BIN,
                                                  {input[0], "-o", output, "--quiet"}, folder);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(countLines(result.err), 1) << result.err;
    EXPECT_NE(result.err.find("'" + output + "'"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(disk.reason()), std::string::npos) << result.err;
    EXPECT_TRUE(allFilesBelow(disk.path).empty());
}

// ---- Cases that planted faults showed missing ------------------------------------------------

struct OrientationCase {
    const char* name;
    std::array<double, 6> orientation;  // row direction, column direction
};

class DicomOrientations : public ImportTest,
                          public ::testing::WithParamInterface<OrientationCase> {};

// Slices stacked along the normal (row x column direction), written in a scrambled order: the
// first along the normal becomes slice 0, whatever the orientation.
TEST_P(DicomOrientations, SlicesAreOrderedAlongTheNormal) {
    const std::array<double, 6>& o = GetParam().orientation;
    const std::array<double, 3> normal = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5],
                                          o[0] * o[4] - o[1] * o[3]};
    const std::string series = folder + "/series";
    fs::create_directory(series);
    const int order[] = {2, 4, 0, 3, 1};
    for (int i = 0; i < 5; ++i) {
        const int k = order[i];
        DicomSlice slice = makeSlice(kSeriesA, k, -1024.0);
        slice.orientation = o;
        for (int a = 0; a < 3; ++a) slice.position[size_t(a)] = 7.0 + 1.5 * k * normal[size_t(a)];
        ASSERT_TRUE(writeDicomSlice(series + "/f" + std::to_string(i) + ".dcm", slice));
    }
    ProcessResult result;
    const Dat dat = convert({series}, &result);
    ASSERT_EQ(dat.dims[2], 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(dat.at(2, 1, k), storedValue(2, 1, k)) << k;
    EXPECT_NE(result.out.find("spacing 0.75 x 0.5 x 1.5\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Import, DicomOrientations,
    ::testing::Values(
        // Rows along x, columns along -z: the normal is +y.
        OrientationCase{"Coronal", {1.0, 0.0, 0.0, 0.0, 0.0, -1.0}},
        // Rows along y, columns along -z: the normal is +x.
        OrientationCase{"Sagittal", {0.0, 1.0, 0.0, 0.0, 0.0, -1.0}},
        // Turned 30 degrees about z, then tilted: all three components of the normal non-zero.
        OrientationCase{"Oblique",
                        {0.8660254037844387, 0.5, 0.0, -0.3535533905932738, 0.6123724356957945,
                         -0.7071067811865476}}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(ImportTest, DicomRescaleSlopeMultipliesBeforeTheInterceptIsAdded) {
    const std::string series = folder + "/scaled";
    fs::create_directory(series);
    for (int k = 0; k < 3; ++k) {
        DicomSlice slice = makeSlice(kSeriesA, k, -2000.0);
        slice.slope = 2.5;
        ASSERT_TRUE(writeDicomSlice(series + "/s" + std::to_string(k) + ".dcm", slice));
    }
    const Dat dat = convert({series, "--map", "clamp"});
    ASSERT_EQ(dat.dims[2], 3);
    // stored x 2.5 - 2000: stored 1000 + 100k + 10y + x gives 500 + 250k + 25y + 2.5x.
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(dat.at(x, y, k), clampRound(storedValue(x, y, k) * 2.5 - 2000.0));
            }
        }
    }
}

TEST_F(ImportTest, ASideOfExactlyTheLargestAllowedConverts) {
    for (int64_t side : {int64_t(32767), int64_t(32768)}) {
        const std::vector<std::string> input = uint8Nifti(folder, {side, 2, 2}, {1, 1, 1});
        const ProcessResult result = run({input[0], "-o", outFolder + "/x.dat", "--quiet"});
        if (side == 32767) {
            EXPECT_EQ(result.status, 0) << result.err;
            const Dat dat = readDat(outFolder + "/x.dat");
            EXPECT_EQ(dat.dims[0], 32767);
            fs::remove(outFolder + "/x.dat");
        } else {
            EXPECT_EQ(result.status, 2);
            EXPECT_NE(result.err.find("1..32767"), std::string::npos) << result.err;
        }
    }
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
