// The conversion of a scan into densities 0..4095, shared by tessaron-import (which writes the
// result as a .dat file) and the viewer (which loads it directly): read, resample, bin, check the
// result's grid, map the values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ImportedVolume.h"
#include "VolumeMapping.h"

struct ConversionOptions {
    enum class Resample {
        None,            // the grid as read
        Isotropic,       // cubic voxels of the smallest spacing; refused without spacings
        WhereAnisotropic // cubic voxels when all three spacings are known and differ; else as read
    };
    ReadOptions read;
    Resample resample = Resample::None;
    // FX FY FZ block averaging after the resampling; empty for none.
    std::vector<int64_t> binFactors;
    // A result one voxel thick along an axis is refused unless this is set.
    bool allowSingleSlice = false;
    // The mapping chosen by the user; without one: ct for Hounsfield units, percentiles otherwise.
    std::optional<Mapping> mapping;
    // Names each stage on the progress label ("Reading scan...", "Mapping values...").
    bool announceStages = false;
};

struct ConvertedScan {
    // Grid, spacing, description, warnings and source files of the result; its float values are
    // released once they are mapped.
    ImportedVolume volume;
    // The grid as read, for the summary.
    std::string inputGrid;
    Mapping mapping;
    MappingResult mapped;
};

// Throws ImportError with the one line the user sees (and std::bad_alloc when memory runs out).
ConvertedScan convertScan(const std::string& inputPath, const ConversionOptions& options);

// The same without exceptions, after the input path's own checks: false with the one-line reason.
bool convertScan(const std::string& inputPath, const ConversionOptions& options,
                 ConvertedScan* result, std::string* reason);

// The one line for the exception being handled (call inside a catch block only).
std::string conversionFailure(const std::string& inputPath);

// "NX x NY x NZ voxels, spacing SX x SY x SZ" ("?" for an unknown spacing).
std::string describeGrid(const ImportedVolume& volume);
