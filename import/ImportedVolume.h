// A scan as the readers deliver it: real-valued samples (after the file's own scaling) on a
// regular grid, x fastest, then y, then z, with the voxel spacing where the file gives one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class ProgressSink;

// A refusal with the one line the user sees.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImportedVolume {
    int64_t dims[3] = {0, 0, 0};
    // Distance between voxel centres along x, y, z (mm for DICOM); 0 where unknown.
    double spacing[3] = {0.0, 0.0, 0.0};
    std::vector<float> values;
    // Values are Hounsfield units (a CT series), so the ct mapping is the default.
    bool hounsfield = false;
    // One line saying what was read, for the summary.
    std::string description;
    // Things the user should know that do not stop the conversion (gaps between slices...).
    std::vector<std::string> warnings;
    // Every file the samples were read from, so an output can be checked against them.
    std::vector<std::string> sourceFiles;

    size_t voxelCount() const { return size_t(dims[0]) * size_t(dims[1]) * size_t(dims[2]); }
    float& at(int64_t x, int64_t y, int64_t z) {
        return values[size_t(x) + size_t(dims[0]) * (size_t(y) + size_t(dims[1]) * size_t(z))];
    }
    float at(int64_t x, int64_t y, int64_t z) const {
        return values[size_t(x) + size_t(dims[0]) * (size_t(y) + size_t(dims[1]) * size_t(z))];
    }
};

struct ReadOptions {
    // 4-D inputs: which volume of the series (time point, echo...).
    int64_t frame = 0;
    // DICOM folders: the series to take; empty takes the only or the largest one.
    std::string seriesUid;
    // DICOM files: one single-frame slice stands for its whole series, read from the slices in
    // its folder (and below) that carry its series UID.
    bool wholeSeries = false;
    // Progress of long reads; may be null.
    ProgressSink* progress = nullptr;
    // Refusals name the converter's options that would change the outcome (--series, --bin,
    // --allow-single-slice); a caller without those options leaves them out.
    bool optionHints = true;
};

// Readers; each throws ImportError with a message naming the problem.
ImportedVolume readNifti(const std::string& path, const ReadOptions& options);
ImportedVolume readNrrd(const std::string& path, const ReadOptions& options);
// A folder of slices (one series chosen from it) or one multi-frame file.
ImportedVolume readDicom(const std::string& path, const ReadOptions& options);

// Picks the reader by what the path is: a folder or an unknown file is DICOM, .nii, .nii.gz,
// .hdr and .img are NIfTI, .nrrd and .nhdr are NRRD.
ImportedVolume readAnyVolume(const std::string& path, const ReadOptions& options);

// Called by the readers before they allocate: refuses a side below 1 and grids whose conversion
// would not fit in memory. The peak is counted per voxel: the samples as read (sampleBytes) with
// their float values while reading, and the float values with the 16-bit densities while mapping.
void checkGridSize(const int64_t dims[3], size_t sampleBytes, const std::string& what);
// Refuses (naming what and grid) when bytes exceed what this process may still allocate.
void checkMemory(unsigned __int128 bytes, const std::string& what, const std::string& grid);
// What this process may still allocate: the smallest of memory plus swap, the address-space limit
// (RLIMIT_AS, ulimit -v) less what is mapped already, and the control group's memory limit less
// what the process holds. Fuzz targets lower it with setMemoryLimitForImport.
uint64_t availableMemory();
void setMemoryLimitForImport(uint64_t bytes);

// A file the readers open: a regular file (a named pipe or a device would block or never end).
// False with a reason.
bool checkInputFile(const std::string& path, std::string* reason);
// Refuses a claim of more data than the file can hold: at least claimed bytes after offset in a
// plain file; in a gzip file no more than deflate's largest ratio (1032 : 1) allows.
void checkDataFits(const std::string& file, uint64_t offset, unsigned __int128 claimed,
                   bool gzip, const std::string& what);

// Sends what a library prints on standard error to /dev/null while it lives; the converter's
// refusal is its own one line.
class LibraryOutputSilencer {
public:
    LibraryOutputSilencer();
    ~LibraryOutputSilencer();
    LibraryOutputSilencer(const LibraryOutputSilencer&) = delete;
    LibraryOutputSilencer& operator=(const LibraryOutputSilencer&) = delete;

private:
    int savedStderr = -1;
};
