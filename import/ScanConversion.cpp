/*
 * Carries one scan from a file path to mapped densities. The throwing convertScan reads the
 * volume, resamples and bins it on request, checks the grid that comes out and only then maps the
 * values. The second convertScan wraps it for callers that want no exceptions: it checks the path
 * first and turns whatever is thrown into text through conversionFailure.
 */
#include "ScanConversion.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "FileIdentity.h"
#include "ProgressSink.h"

namespace {

// %g keeps six significant digits, so 0.48828125 prints as 0.488281, and its longest output fits
// well within the buffer.
std::string formatNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

bool isAnisotropic(const ImportedVolume& volume) {
    for (double s : volume.spacing) {
        // Written as !(s > 0.0) so that a NaN is caught too. Answering false here keeps
        // WhereAnisotropic away from resampleIsotropic, which throws on such a spacing.
        if (!(s > 0.0) || !std::isfinite(s)) return false;
    }
    return volume.spacing[0] != volume.spacing[1] || volume.spacing[1] != volume.spacing[2];
}

}  // namespace

std::string describeGrid(const ImportedVolume& volume) {
    std::string text = std::to_string(volume.dims[0]) + " x " + std::to_string(volume.dims[1]) +
                       " x " + std::to_string(volume.dims[2]) + " voxels, spacing ";
    for (int a = 0; a < 3; ++a) {
        if (a > 0) text += " x ";
        text += volume.spacing[a] > 0.0 ? formatNumber(volume.spacing[a]) : std::string("?");
    }
    return text;
}

ConvertedScan convertScan(const std::string& inputPath, const ConversionOptions& options) {
    ProgressSink* progress = options.read.progress;
    auto announce = [&](const char* stage) {
        if (options.announceStages && progress != nullptr) progress->setLabelText(stage);
    };
    ConvertedScan result;
    announce("Reading scan...");
    // A reference into result: each step below replaces the volume in place.
    ImportedVolume& volume = result.volume;
    volume = readAnyVolume(inputPath, options.read);
    // Taken before any resampling or binning, which would change the grid it describes.
    result.inputGrid = describeGrid(volume);
    if (options.resample == ConversionOptions::Resample::Isotropic ||
        (options.resample == ConversionOptions::Resample::WhereAnisotropic &&
         isAnisotropic(volume))) {
        volume = resampleIsotropic(volume, progress);
    }
    // The factors count voxels of the resampled grid. A non-empty list must hold at least three,
    // since indices 0 to 2 are read.
    if (!options.binFactors.empty()) {
        volume = binBlocks(volume, options.binFactors[0], options.binFactors[1],
                           options.binFactors[2]);
    }
    const std::string resultGrid = std::to_string(volume.dims[0]) + " x " +
                                   std::to_string(volume.dims[1]) + " x " +
                                   std::to_string(volume.dims[2]) + " voxels";
    // Checked after the binning, which can bring a side back under the limit: 40000 voxels binned
    // by 2 end at 20000 and pass.
    for (int a = 0; a < 3; ++a) {
        if (volume.dims[a] < 1 || volume.dims[a] > kMaxSide) {
            throw ImportError("the result would be " + resultGrid + "; each side must be 1.." +
                              std::to_string(kMaxSide) +
                              (options.read.optionHints ? " (try --bin)" : ""));
        }
    }
    // A loop of its own, so that a side out of range on any axis is reported before a single slice
    // on an earlier one.
    for (int a = 0; a < 3; ++a) {
        if (volume.dims[a] == 1 && !options.allowSingleSlice) {
            throw ImportError("the result would be " + resultGrid +
                              ": a volume one voxel thick along an axis has no extent to cast "
                              "through and renders as an empty picture" +
                              std::string(options.read.optionHints
                                              ? " (--allow-single-slice converts it anyway)"
                                              : ""));
        }
    }

    // With neither a chosen mapping nor Hounsfield units, result.mapping keeps the default set in
    // Mapping.
    if (options.mapping) {
        result.mapping = *options.mapping;
    } else if (volume.hounsfield) {
        result.mapping.kind = Mapping::Kind::Ct;
    }
    announce("Mapping values...");
    result.mapped = mapToDensities(volume, result.mapping);
    // The float values are no longer needed: the peak stays at the values and the densities.
    std::vector<float>().swap(volume.values);
    return result;
}

std::string conversionFailure(const std::string& inputPath) {
    try {
        // Rethrows the exception in flight so that the handlers can sort it by type; with none in
        // flight this would end the program. The two memory cases must stand before
        // std::exception, their base, which would otherwise take them.
        throw;
    } catch (const ImportError& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "not enough memory to convert '" + inputPath + "'";
    } catch (const std::length_error&) {
        // A vector asked for more than its maximum size throws length_error instead of bad_alloc;
        // for the user it is the same shortage.
        return "not enough memory to convert '" + inputPath + "'";
    } catch (const std::exception& e) {
        return "cannot convert '" + inputPath + "': " + e.what();
    } catch (...) {
        return "cannot convert '" + inputPath + "'";
    }
}

// result is assigned only after the throwing version has returned, so an exception from it leaves
// the caller's object as it was. reason is written only on failure.
bool convertScan(const std::string& inputPath, const ConversionOptions& options,
                 ConvertedScan* result, std::string* reason) {
    std::string problem;
    if (!checkInputPath(inputPath, true, &problem)) {
        *reason = "cannot open '" + inputPath + "': " + problem;
        return false;
    }
    try {
        *result = convertScan(inputPath, options);
        return true;
    } catch (...) {
        *reason = conversionFailure(inputPath);
        // One line, whatever a library put into its text.
        for (char& c : *reason) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        return false;
    }
}
