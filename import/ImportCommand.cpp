// The converter: argument parsing with CLI11, then read, resample, map and write.
#include "ImportCommand.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "AtomicFile.h"
#include "FileIdentity.h"
#include "ImportedVolume.h"
#include "ScanConversion.h"
#include "TerminalProgress.h"
#include "VolumeMapping.h"

namespace {

// Turns one command line into one volume file. run binds the options to the members and parses
// them, then convert checks the paths, opens the output, has convertScan read, resample and map
// the input, and writes a 6-byte header followed by 16-bit densities. The output takes its final
// place only at commit, so the second clash check and each write must come before it. Failures end
// in a one-line message and status 2, and the summary is printed only after the commit.
constexpr int kRefused = 2;

// Returns the exit status, so a caller can report and leave in one statement: return fail(...).
int fail(const std::string& message) {
    std::string line = message;
    // One line, whatever a library put into its text.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "tessaron-import: %s\n", line.c_str());
    return kRefused;
}

// %g keeps six significant digits, so 1234567 prints as 1.23457e+06; the longest result is well
// under 32 characters.
std::string formatNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

}  // namespace

int ImportCommand::run(int argc, char** argv) {
    // Each option below is bound to a member by reference, so parse fills the members directly and
    // an option that is not given leaves the member's default.
    CLI::App app{
        "Converts a DICOM series, a NIfTI or an NRRD image into a volume file (*.dat) of "
        "densities 0..4095."};
    app.add_option("input", inputPath,
                   "DICOM folder or multi-frame file, NIfTI (.nii, .nii.gz, .hdr/.img) or "
                   "NRRD (.nrrd, .nhdr)")
        ->required();
    app.add_option("-o,--output", outputPath, "Volume file to write")->required();
    app.add_option("--map", mapText,
                   "ct (Hounsfield units + 1024, default for CT), clamp (values kept), "
                   "window:LO:HI, or percentile:P_LO:P_HI (default 0.5:99.5 for other input)");
    app.add_option("--frame", frame, "Volume of a 4-D input to take (default 0)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--series", seriesUid,
                   "Series instance UID to take from a DICOM folder (default: the only or the "
                   "largest series)");
    app.add_flag("--isotropic", isotropic,
                 "Resample (trilinear) to cubic voxels of the smallest spacing");
    // The range check applies to each of the three numbers, so a factor of 0 is refused here.
    // Without --bin the vector stays empty.
    app.add_option("--bin", binFactors, "FX FY FZ: average blocks of FX x FY x FZ voxels")
        ->expected(3)
        ->check(CLI::Range(1LL, 32767LL));
    app.add_flag("--allow-single-slice", allowSingleSlice,
                 "Convert a result one voxel thick along an axis (a single slice), which renders "
                 "as an empty picture");
    app.add_flag("--quiet", quiet, "No progress bar and no summary");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CLI11 reports a help request as an exception derived from ParseError, so the two help
        // handlers must stand before the ParseError one; otherwise --help would end with status 2.
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        return fail(std::string(e.what()) + " (see --help)");
    }
    try {
        return convert();
    } catch (...) {
        // Called inside the handler, while the exception is still the current one; only the path
        // is passed along.
        return fail(conversionFailure(inputPath));
    }
}

int ImportCommand::convert() {
    // Stays empty without --map, and also for an empty --map text. The mapping that was really
    // used comes back in converted.mapping, which is what the summary describes.
    std::optional<Mapping> chosenMapping;
    if (!mapText.empty()) {
        std::string error;
        chosenMapping = Mapping::parse(mapText, &error);
        if (!chosenMapping) return fail(error + " (see --help)");
    }

    // An output onto the input would destroy it; the files a reader finds on its own (slices of
    // a folder, a detached data file) are checked again before the output replaces anything.
    std::string error = findFileClash({{"the input", inputPath}}, {{"-o", outputPath}});
    if (!error.empty()) return fail(error);
    if (std::string reason; !checkInputPath(inputPath, true, &reason)) {
        return fail("cannot open '" + inputPath + "': " + reason);
    }

    // The output is created first, so an unwritable folder is reported before the work; it is
    // removed again unless the conversion succeeds.
    AtomicFile output(outputPath);
    if (!output.open(&error)) return fail("cannot write '" + outputPath + "': " + error);

    // The bar is drawn on standard error, so that stream is the one tested; with it redirected to
    // a file no bar is made, even without --quiet.
    const bool showProgress = !quiet && ::isatty(STDERR_FILENO) == 1;
    std::unique_ptr<TerminalProgress> progress;
    if (showProgress) progress = std::make_unique<TerminalProgress>(stderr);

    ConversionOptions options;
    options.read.frame = frame;
    options.read.seriesUid = seriesUid;
    // A plain pointer, null when no bar is shown; progress keeps ownership and must live until
    // convertScan returns.
    options.read.progress = progress.get();
    if (isotropic) options.resample = ConversionOptions::Resample::Isotropic;
    options.binFactors.assign(binFactors.begin(), binFactors.end());
    options.allowSingleSlice = allowSingleSlice;
    options.mapping = chosenMapping;
    // The float values are released once mapped: the densities are written in blocks, so the
    // peak stays at the values and the densities (6 bytes per voxel).
    ConvertedScan converted = convertScan(inputPath, options);
    // Ends the bar before warnings or errors are printed to the same stream. The pointer in
    // options is dangling from here on, so options must not be used for another read.
    progress.reset();
    // These references point into converted, which therefore has to stay alive and unmoved until
    // the summary is printed.
    const ImportedVolume& volume = converted.volume;
    const MappingResult& mapped = converted.mapped;
    const Mapping& mapping = converted.mapping;
    const std::string& inputGrid = converted.inputGrid;

    // Only now is the full list of files that were read known. Returning here leaves before
    // commit, so an existing output file is not replaced.
    for (const std::string& source : volume.sourceFiles) {
        const std::string clash = findFileClash({{"the input file", source}}, {{"-o", outputPath}});
        if (!clash.empty()) return fail(clash);
    }
    // The three sides, two bytes each with the low byte first, whatever the byte order of the
    // machine: 512 is 0x0200 and becomes 00 02.
    unsigned char header[6];
    for (int a = 0; a < 3; ++a) {
        header[2 * a] = uint8_t(volume.dims[a] & 0xFF);
        header[2 * a + 1] = uint8_t(volume.dims[a] >> 8);
    }
    bool written = output.write(header, sizeof header, &error);
    // 65536 bytes hold 32768 densities, so 70000 densities go out as blocks of 32768, 32768 and
    // 4464. A failed write ends the loop through written.
    std::vector<unsigned char> block(1 << 16);
    for (size_t i = 0; written && i < mapped.densities.size(); i += block.size() / 2) {
        const size_t count = std::min(block.size() / 2, mapped.densities.size() - i);
        for (size_t k = 0; k < count; ++k) {
            // Low byte first, as in the header: 4095 is 0x0FFF and becomes FF 0F.
            block[2 * k] = uint8_t(mapped.densities[i + k] & 0xFF);
            block[2 * k + 1] = uint8_t(mapped.densities[i + k] >> 8);
        }
        written = output.write(block.data(), 2 * count, &error);
    }
    // After a failed write, commit is not called, so error still holds the message of that write.
    if (!written || !output.commit(&error)) {
        return fail("cannot write '" + outputPath + "': " + error);
    }

    // Printed even with --quiet, which only drops the bar and the summary; warnings do not change
    // the exit status.
    for (const std::string& warning : volume.warnings) {
        std::fprintf(stderr, "tessaron-import: warning: %s\n", warning.c_str());
    }
    if (!quiet) {
        std::printf("read: %s\n", volume.description.c_str());
        std::printf("input: %s\n", inputGrid.c_str());
        std::printf("output: %s\n", describeGrid(volume).c_str());
        // A NaN minimum is how the mapping result says that it met no finite value, so there is no
        // range to print.
        if (std::isnan(mapped.minimum)) {
            std::printf("values: none finite\n");
        } else {
            std::printf("values: %s .. %s\n", formatNumber(mapped.minimum).c_str(),
                        formatNumber(mapped.maximum).c_str());
        }
        std::printf("mapping: %s, %s .. %s -> 0 .. 4095\n", mapping.describe().c_str(),
                    formatNumber(mapped.windowLow).c_str(),
                    formatNumber(mapped.windowHigh).c_str());
        std::printf("clamped: %llu of %zu values\n", (unsigned long long)mapped.clamped,
                    mapped.densities.size());
        if (mapped.nans > 0) {
            std::printf("nan: %llu values became 0\n", (unsigned long long)mapped.nans);
        }
        // The two counts are printed apart because the infinities end at opposite ends of the
        // density range.
        if (mapped.positiveInfinities + mapped.negativeInfinities > 0) {
            std::printf("infinite: %llu values became 4095, %llu became 0\n",
                        (unsigned long long)mapped.positiveInfinities,
                        (unsigned long long)mapped.negativeInfinities);
        }
        std::printf("wrote: %s\n", outputPath.c_str());
    }
    return 0;
}
