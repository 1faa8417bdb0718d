// Small scans written with the format libraries' own writers, for the converter's tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// NIfTI through nifti2: dims has 3 or 4 entries; data holds the raw samples of datatype (a DT_
// code) in machine order. fileType is a NIFTI_FTYPE_ code; the name decides .nii/.nii.gz/.hdr.
bool writeNifti(const std::string& path, const std::vector<int64_t>& dims, int datatype,
                const void* data, double slope, double intercept,
                const std::array<double, 3>& spacing, int fileType);

// NRRD through teem: type is an nrrdType code; a .nhdr name writes a detached header.
bool writeNrrd(const std::string& path, const std::vector<size_t>& sizes, int type,
               const void* data, const std::array<double, 3>& spacing, bool gzip);

struct DicomSlice {
    std::string seriesUid = "1.2.826.0.1.3680043.2.1125.1";
    std::string modality = "CT";
    int columns = 4;
    int rows = 3;
    int frames = 1;               // above 1: one multi-frame image
    std::vector<int16_t> pixels;  // frames x rows x columns, stored values
    std::array<double, 3> position = {0.0, 0.0, 0.0};
    std::array<double, 6> orientation = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
    std::array<double, 2> pixelSpacing = {0.5, 0.5};  // row spacing, column spacing
    double intercept = 0.0;
    double slope = 1.0;
    int instanceNumber = 1;
    bool jpegLossless = false;    // pixel data compressed (JPEG lossless, encapsulated)
};

// One CT slice, or a multi-frame image, through GDCM's image writer.
bool writeDicomSlice(const std::string& path, const DicomSlice& slice);
