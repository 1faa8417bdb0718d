// The headless renderer: argument parsing with CLI11, then load, transfer table, cast, write.
#include "RenderCommand.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "AtomicFile.h"
#include "DebugLog.h"
#include "FileIdentity.h"
#include "PngImage.h"
#include "RayCaster.h"
#include "TerminalProgress.h"
#include "TransferEntry.h"
#include "VolData.h"
#ifdef TESSARON_WITH_MPI
#include "DistRender.h"
#include "MpiSession.h"
#endif

namespace {

// Turns a command line into a rendered picture and an exit code. run parses the options,
// interpretOptions converts their texts into values, checkVolume holds these against the volume's
// header, and render loads, casts and writes, or hands over to the MPI or orbit path. The steps
// share the command's member fields, each relying on what the earlier ones stored, so their order
// matters. Errors travel up as a message to fail, which prints it and supplies the exit code.
constexpr int kBadRun = 2;
// At this limit an image has 268,435,456 pixels, which is 1 GiB at 4 bytes each.
constexpr int kMaxImageSide = 16384;
// The transfer-function editor holds at most this many control points.
constexpr int kMaxPoints = 30;
// Below this a step says nothing more about the volume (the viewer's smallest is 0.01), and float
// positions near the far side of a large volume no longer advance by it.
constexpr float kMinStep = 0.001f;
// A frame estimated above this many samples is refused before any work: on two cores at about
// 5e7 samples per second it would run for more than half an hour without a word.
constexpr double kMaxFrameSamples = 1e11;

// Returns the exit code so that a caller can report and leave in one statement. Under MPI the
// silent ranks return the same code as the one that prints.
int fail(const std::string& message) {
#ifdef TESSARON_WITH_MPI
    if (!MpiSession::speaks()) return kBadRun;  // rank 0 reports for all ranks
#endif
    std::fprintf(stderr, "tessaron-render: %s\n", message.c_str());
    return kBadRun;
}

// Empty parts are kept, so n separators give n + 1 parts: "1::2" becomes "1", "" and "2". Callers
// can therefore check the count, and the number parsers refuse an empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (true) {
        const size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

// The whole text has to be a decimal number that fits a long: "12x" stops before the end and is
// refused. strtol itself accepts a sign and leading spaces.
std::optional<long> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // strtol sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return value;
}

std::optional<float> parseFloat(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // strtof also understands "inf" and "nan", which pass the first two tests; isfinite refuses
    // them.
    if (errno != 0 || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Four finite numbers separated by commas, as --rotate and --clip take them.
std::optional<std::array<float, 4>> parseFourFloats(const std::string& text) {
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() != 4) return std::nullopt;
    std::array<float, 4> v{};
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<float> f = parseFloat(parts[i]);
        if (!f) return std::nullopt;
        v[i] = *f;
    }
    return v;
}

// Takes RRGGBB and swaps the outer bytes: "FF8000" has red 255, green 128 and blue 0 and returns
// 0x0080FF.
std::optional<uint32_t> parseColour(const std::string& text) {
    if (text.size() != 6) return std::nullopt;
    // Each character is tested because strtoul would also accept a sign, a leading space or a "0x"
    // prefix.
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    const uint32_t rgb = uint32_t(std::strtoul(text.c_str(), nullptr, 16));
    const uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    // Red in the lowest byte, as the editor's colour values hold it.
    return red | (green << 8) | (blue << 16);
}

// Three significant digits keep messages short: 0.0005 stays "0.0005", and 123456789012 becomes
// "1.23e+11".
std::string formatNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", value);
    return buffer;
}

// The three dimensions of a volume file's header; false when the file is too short for one (the
// loader then names the problem).
bool readVolumeHeader(const std::string& path, int dims[3]) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char header[6];
    const bool complete = std::fread(header, 1, 6, file) == 6;
    std::fclose(file);
    if (!complete) return false;
    // The low byte comes first: 0x00 0x02 gives 512. Combining single bytes makes the result
    // independent of the machine's byte order.
    for (int a = 0; a < 3; ++a) dims[a] = header[2 * a] | (header[2 * a + 1] << 8);
    return true;
}

// The steady clock is not moved by changes to the system time, so a duration cannot come out
// negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int RenderCommand::run(int argc, char** argv) {
#ifdef TESSARON_WITH_MPI
    // Under an MPI launcher every rank runs this command; see render().
    std::unique_ptr<MpiSession> mpi;
    // Created before the options are parsed, so that fail can already ask which rank speaks. The
    // local pointer keeps the session alive until run returns.
    if (MpiSession::launchedByMpi()) mpi = std::make_unique<MpiSession>(argc, argv);
#endif
    CLI::App app{"Ray-casts a volume file (*.dat) into a PNG picture, without a display."};
    app.add_option("volume", volumePath,
                   "Volume file: 6-byte header of three little-endian "
                   "uint16 dimensions, then little-endian signed 16-bit (int16) samples, x fastest; "
                   "samples outside 0..4095 are clamped to that range")
        ->required();
    app.add_option("-o,--output", outputPath, "PNG file to write (top row = top of the picture)")
        ->required();
    app.add_option("--mode", modeText,
                   "Compositing: first-hit, max-intensity, composite, or 1, 2, 3; any other "
                   "integer renders as first hit")
        ->capture_default_str();
    auto* sizeOption = app.add_option("--size", size, "Image of N x N pixels")
                           ->check(CLI::Range(1, kMaxImageSide));
    auto* widthOption = app.add_option("--width", width, "Image width in pixels")
                            ->check(CLI::Range(1, kMaxImageSide))
                            ->capture_default_str();
    auto* heightOption = app.add_option("--height", height, "Image height in pixels")
                             ->check(CLI::Range(1, kMaxImageSide))
                             ->capture_default_str();
    // Giving --size together with --width or --height is a parse error. Their default values do
    // not count as given.
    sizeOption->excludes(widthOption)->excludes(heightOption);
    app.add_option("--step", step, "Distance between samples along a ray in voxels, > 0")
        ->capture_default_str();
    app.add_option("--hit-value", hitValue,
                   "First hit: a density strictly above this value is a hit")
        ->capture_default_str();
    app.add_flag("--trilinear,!--no-trilinear", trilinear,
                 "Trilinear interpolation instead of nearest voxel");
    app.add_flag("--light,!--no-light", light, "Add the white specular highlight");
    // Each --rotate takes exactly one value, so a volume path that follows is not swallowed as
    // another rotation. TakeAll then collects the values of repeated options in order.
    app.add_option("--rotate", rotateTexts,
                   "AX,AY,AZ,ANGLE: turn the view by ANGLE radians about the axis (in volume "
                   "coordinates); repeatable, applied in the order given")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    app.add_option("--point", pointTexts,
                   "DENSITY:ALPHA:RRGGBB: transfer-function control point (density 0..4095, "
                   "opacity 0..1, hex colour); repeatable, at most 30")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    app.add_option("--range", rangeText,
                   "START:END: densities the transfer function covers (default 0:4095); "
                   "outside it the table is transparent black");
    app.add_option("--crop", cropText,
                   "X0:X1,Y0:Y1,Z0:Z1: show only the voxels of this box (inclusive voxel "
                   "numbers, each range within the volume, start <= end); rays start where they "
                   "enter it");
    app.add_option("--clip", clipText,
                   "NX,NY,NZ,D: cut away the points p with NX*p.x + NY*p.y + NZ*p.z > D (voxel "
                   "coordinates, voxel (i, j, k) at (i, j, k); the plane turns with the volume); "
                   "the normal must not be zero");
    app.add_option("--raw", rawPath,
                   "Also write the image buffer as it is held: row 0 (bottom) first, 4 bytes per "
                   "pixel R, G, B, A");
    app.add_flag("--alpha", alpha, "Write RGBA instead of RGB to the PNG");
    app.add_option("--threads", threads, "Worker threads (default: all cores)")
        ->check(CLI::Range(1, 1024));
    app.add_flag("--stats", stats,
                 "Print load_seconds, cast_seconds, rays, samples, samples_per_second, ranks, "
                 "max_rank_peak_rss_mb");
    app.add_flag("--quiet", quiet, "No progress bar");
    addSequenceOptions(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The help requests derive from ParseError in CLI11. They have to be caught before it, or
        // asking for help would end as a failed run.
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        return fail(std::string(e.what()) + " (see --help)");
    }
    // count tells whether --size was on the command line; without it the width and height keep
    // their own values or defaults.
    if (sizeOption->count() > 0) {
        width = size;
        height = size;
    }
    std::string message;
    if (!interpretOptions(message)) return fail(message + " (see --help)");
    if (!applySequenceOptions(app, message)) return fail(message);
    // Checked on every rank before the work splits into the single-process and the MPI path.
    if (!checkVolume(message)) return fail(message);
    // When memory runs out, unwinding render destroys its AtomicFile objects and so removes the
    // temporary files before the message is printed.
    try {
        return render();
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for the volume or the image");
    }
}

// Stops at the first option it refuses and describes it in message. Rotations and points are
// appended, not replaced, so it should run once per command object.
bool RenderCommand::interpretOptions(std::string& message) {
    if (modeText == "first-hit") {
        mode = 1;
    } else if (modeText == "max-intensity") {
        mode = 2;
    } else if (modeText == "composite") {
        mode = 3;
    } else if (const auto value = parseInteger(modeText);
               value && *value >= INT32_MIN && *value <= INT32_MAX) {
        // The range was tested while the value was still a long, so the cast cannot change it.
        // Numbers other than 1, 2 and 3 pass through as well.
        mode = int(*value);
    } else {
        message = "--mode: unknown mode '" + modeText + "'";
        return false;
    }
    // A step that is not positive would never end a ray's march.
    if (!(step > 0.0f) || !std::isfinite(step)) {
        message = "--step: the step must be a finite number greater than 0";
        return false;
    }
    // NaN, infinity, zero and negative steps have been refused above, so this comparison sees
    // finite positive values.
    if (step < kMinStep) {
        message = "--step: " + formatNumber(step) + " is below the smallest step, 0.001 voxels";
        return false;
    }
    for (const std::string& text : rotateTexts) {
        const std::optional<std::array<float, 4>> v = parseFourFloats(text);
        if (!v) {
            message = "--rotate: expected AX,AY,AZ,ANGLE (four numbers), got '" + text + "'";
            return false;
        }
        if ((*v)[0] == 0.0f && (*v)[1] == 0.0f && (*v)[2] == 0.0f) {
            message = "--rotate: the axis of '" + text + "' is the zero vector";
            return false;
        }
        // The rotation divides by the axis length, formed from single-precision squares.
        const float lengthSquared = (*v)[0] * (*v)[0] + (*v)[1] * (*v)[1] + (*v)[2] * (*v)[2];
        // An axis that is not zero can still fail here: the squares of 1e-30 underflow to 0 in
        // single precision, and those of 1e30 overflow to infinity. The negated comparison refuses
        // NaN too.
        if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared)) {
            message = "--rotate: the axis of '" + text + "' is too short or too long";
            return false;
        }
        // The axis is stored as typed, without scaling it to unit length, and the order of the
        // list is the order in which render applies the rotations.
        rotations.emplace_back((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
    }
    if (pointTexts.size() > size_t(kMaxPoints)) {
        message = "--point: at most " + std::to_string(kMaxPoints) + " control points";
        return false;
    }
    for (const std::string& text : pointTexts) {
        const std::vector<std::string> parts = split(text, ':');
        // A wrong number of parts leaves all three values empty, so the single test below covers
        // both a bad count and a bad value. "1000:0.5:FF0000" gives density 1000, opacity 0.5 and
        // the colour 0x0000FF.
        const auto density = parts.size() == 3 ? parseInteger(parts[0]) : std::nullopt;
        const auto opacity = parts.size() == 3 ? parseFloat(parts[1]) : std::nullopt;
        const auto colour = parts.size() == 3 ? parseColour(parts[2]) : std::nullopt;
        // The limits are tested on the long, before the density is narrowed to 32 bits.
        if (!density || !opacity || !colour || *density < 0 || *density > kMaxDensity ||
            *opacity < 0.0f || *opacity > 1.0f) {
            message =
                "--point: expected DENSITY:ALPHA:RRGGBB with density 0..4095, opacity "
                "0..1 and six hex digits, got '" +
                text + "'";
            return false;
        }
        ControlPoint point;
        point.density = int32_t(*density);
        point.colour = *colour;
        point.alpha = *opacity;
        points.push_back(point);
    }
    // An empty text counts as not given and leaves the default range in place.
    if (!rangeText.empty()) {
        const std::vector<std::string> parts = split(rangeText, ':');
        const auto start = parts.size() == 2 ? parseInteger(parts[0]) : std::nullopt;
        const auto end = parts.size() == 2 ? parseInteger(parts[1]) : std::nullopt;
        // Testing START against 0 and END against the maximum is enough, because START <= END
        // bounds the other two sides. Equal ends are allowed and cover a single density.
        if (!start || !end || *start < 0 || *end > kMaxDensity || *start > *end) {
            message = "--range: expected START:END with 0 <= START <= END <= 4095, got '" +
                      rangeText + "'";
            return false;
        }
        rangeStart = int(*start);
        rangeEnd = int(*end);
    }
    // Either option alone asks for a new table. Without both, render does not call
    // buildTransferTable.
    rebuildTable = !points.empty() || !rangeText.empty();
    if (!cropText.empty()) {
        const std::vector<std::string> ranges = split(cropText, ',');
        std::optional<long> bounds[3][2];
        bool valid = ranges.size() == 3;
        // valid is part of both loop conditions, so parsing stops at the first bad part. Past the
        // check that follows, the six bounds are known to hold values and may be dereferenced.
        for (size_t a = 0; valid && a < 3; ++a) {
            const std::vector<std::string> ends = split(ranges[a], ':');
            valid = ends.size() == 2;
            for (size_t e = 0; valid && e < 2; ++e) {
                bounds[a][e] = parseInteger(ends[e]);
                valid = bounds[a][e].has_value();
            }
        }
        if (!valid) {
            message = "--crop: expected X0:X1,Y0:Y1,Z0:Z1 (three ranges of whole voxel numbers), "
                      "got '" + cropText + "'";
            return false;
        }
        const char* axes = "XYZ";
        for (int a = 0; a < 3; ++a) {
            const long first = *bounds[a][0], last = *bounds[a][1];
            // Tested before the order of the ends, so "5:-1" is reported as lying outside the
            // volume, not as an empty box.
            if (first < 0 || last < 0) {
                message = "--crop: " + std::string(1, axes[a]) + " range " + std::to_string(first) +
                          ":" + std::to_string(last) + " lies outside the volume (voxel numbers "
                          "start at 0)";
                return false;
            }
            if (first > last) {
                message = "--crop: the box is empty: " + std::string(1, axes[a]) + "0 = " +
                          std::to_string(first) + " lies above " + std::string(1, axes[a]) +
                          "1 = " + std::to_string(last);
                return false;
            }
        }
        // Bounds above the volume are refused by checkVolume; beyond int they are above it too.
        auto bound = [](long v) { return int(std::min<long>(v, INT32_MAX)); };
        // The bounds go in as lower and upper end for each axis in turn: "10:20,0:99,5:5" becomes
        // 10, 20, 0, 99, 5, 5. Both ends are inclusive, so 5:5 keeps one layer.
        crop = {bound(*bounds[0][0]), bound(*bounds[0][1]), bound(*bounds[1][0]),
                bound(*bounds[1][1]), bound(*bounds[2][0]), bound(*bounds[2][1])};
        // Makes checkVolume compare the box with the real dimensions, which are not known here.
        cropFromOptions = true;
    }
    if (!clipText.empty()) {
        const std::optional<std::array<float, 4>> v = parseFourFloats(clipText);
        if (!v) {
            message = "--clip: expected NX,NY,NZ,D (four finite numbers), got '" + clipText + "'";
            return false;
        }
        if ((*v)[0] == 0.0f && (*v)[1] == 0.0f && (*v)[2] == 0.0f) {
            message = "--clip: the normal of '" + clipText + "' is the zero vector";
            return false;
        }
        // The normal is not scaled to unit length, so D counts in multiples of its length:
        // "2,0,0,10" cuts away the points with p.x > 5.
        clip = {true, (*v)[0], (*v)[1], (*v)[2], (*v)[3]};
    }
    return true;
}

// Needs the step, image size and crop box, so it runs after the options are interpreted. True
// means that nothing here stands against loading; it does not mean that the volume file is valid.
bool RenderCommand::checkVolume(std::string& message) {
    // Not opened before it is known to be a regular file: a named pipe would block.
    std::string reason;
    if (!checkInputPath(volumePath, false, &reason)) {
        // A path that exists but is no regular file gets the loader's own refusal text.
        struct stat info {};
        message = ::stat(volumePath.c_str(), &info) == 0
                      ? "volume '" + volumePath + "' refused: Keine lesbare Datei: " +
                            volumePath + " (" + reason + ")"
                      : "cannot open volume '" + volumePath + "': " + reason;
        return false;
    }
    std::vector<NamedPath> outputs{{"-o", outputPath}};
    if (!rawPath.empty()) outputs.push_back({"--raw", rawPath});
    // An empty message means no clash, so the same string serves as result and as error text.
    message = findFileClash({{"the volume", volumePath}}, outputs);
    if (!message.empty()) return false;

    int dims[3];
    // A header can state dimensions up to 65535. The short-circuit keeps dims from being read when
    // the header was incomplete.
    if (!readVolumeHeader(volumePath, dims) || dims[0] == 0 || dims[1] == 0 || dims[2] == 0 ||
        dims[0] > 32767 || dims[1] > 32767 || dims[2] > 32767) {
        return true;  // the loader refuses it with its own message
    }
    if (cropFromOptions) {
        const int first[3] = {crop.x0, crop.y0, crop.z0};
        const int last[3] = {crop.x1, crop.y1, crop.z1};
        const char* axes = "XYZ";
        for (int a = 0; a < 3; ++a) {
            // A dimension of 100 allows voxel numbers 0 to 99. Testing the upper end is enough, as
            // interpretOptions has made sure that the lower one is not negative and not above it.
            if (last[a] > dims[a] - 1) {
                message = "--crop: " + std::string(1, axes[a]) + " range " +
                          std::to_string(first[a]) + ":" + std::to_string(last[a]) +
                          " lies outside the volume ('" + volumePath + "' has " +
                          std::string(1, axes[a]) + " 0:" + std::to_string(dims[a] - 1) + ")";
                return false;
            }
        }
    }
    // Every ray crosses at most the volume's diagonal; the estimate is an upper bound.
    const double diagonal = std::sqrt(double(dims[0]) * dims[0] + double(dims[1]) * dims[1] +
                                      double(dims[2]) * dims[2]);
    // For 256 x 256 x 256 voxels and step 0.5 the diagonal is about 443.4, so a ray takes up to
    // 887 + 1 = 888 samples. An image of 512 x 512 then needs up to 232,783,872, well below the
    // limit.
    const double perRay = std::ceil(diagonal / double(step)) + 1.0;
    // Multiplied as doubles, because the product can be far larger than a 32-bit integer holds.
    const double samples = double(width) * double(height) * perRay;
    // The estimate is for one frame and makes no allowance for a crop box or clip plane, which
    // would shorten the rays.
    if (samples > kMaxFrameSamples) {
        message = "--step " + formatNumber(step) + ": the frame would take up to " +
                  formatNumber(samples) + " samples (" + std::to_string(width) + " x " +
                  std::to_string(height) + " rays of up to " + formatNumber(perRay) +
                  " samples through " + std::to_string(dims[0]) + " x " +
                  std::to_string(dims[1]) + " x " + std::to_string(dims[2]) +
                  " voxels), more than the 1e+11 allowed; use a larger step or a smaller image";
        return false;
    }
    // This is a warning and not a refusal: the function still returns true and the picture is
    // rendered.
    if (dims[0] == 1 || dims[1] == 1 || dims[2] == 1) {
#ifdef TESSARON_WITH_MPI
        // In an MPI build this condition governs the fprintf below, so one warning appears instead
        // of one per rank. Keep the call a single statement.
        if (MpiSession::speaks())
#endif
            std::fprintf(stderr,
                         "tessaron-render: warning: volume '%s' is %d x %d x %d voxels: a volume "
                         "one voxel thick along an axis has no extent to cast through, so its "
                         "picture is empty\n",
                         volumePath.c_str(), dims[0], dims[1], dims[2]);
    }
    return true;
}

int RenderCommand::render() {
#ifdef TESSARON_WITH_MPI
    if (MpiSession::current() != nullptr) {
        // The job is filled by position, so the values must stay in the order of DistRenderJob's
        // fields. Neighbours of the same type, such as width and height, would swap without a
        // compile error.
        DistRenderJob job{volumePath, outputPath, rawPath, width, height, mode, step,
                          hitValue, trilinear, light, rotations, points, rangeStart,
                          rangeEnd, rebuildTable, alpha, threads, stats, quiet, crop, clip,
                          viewMatrix, {}, nullptr};
        return renderDistributed(job);
    }
#endif
    // Outputs are created first, so an unwritable folder is reported before the work.
    std::string error;
    // Any return before commit destroys this object and removes its temporary file, so the error
    // paths below need no cleanup of their own.
    AtomicFile pngFile(outputPath);
    if (!pngFile.open(&error)) return fail("cannot write '" + outputPath + "': " + error);
    std::unique_ptr<AtomicFile> rawFile;
    if (!rawPath.empty()) {
        rawFile = std::make_unique<AtomicFile>(rawPath);
        if (!rawFile->open(&error)) return fail("cannot write '" + rawPath + "': " + error);
    }

    // The bar is drawn on a terminal only; with stderr redirected to a file, or with --quiet,
    // progress stays null and the setters below receive a null pointer.
    const bool showProgress = !quiet && ::isatty(STDERR_FILENO) == 1;
    std::unique_ptr<TerminalProgress> progress;
    if (showProgress) progress = std::make_unique<TerminalProgress>(stderr);

    // The loader's log lines explain a refusal; the last one becomes the message.
    std::vector<std::string> logLines;
    // The handler refers to the local logLines, so it must not stay installed beyond this
    // function. The previous one is put back right after the load, before the result is looked at.
    const DebugLogHandler previousHandler =
        setDebugLogHandler([&logLines](const std::string& line) { logLines.push_back(line); });
    VolData volume;
    volume.setProgressBar(progress.get());
    volume.setProgressLabel(progress.get());
    const auto loadStart = std::chrono::steady_clock::now();
    const bool loaded = volume.loadFile(volumePath);
    const double loadSeconds = secondsSince(loadStart);
    setDebugLogHandler(previousHandler);
    if (!loaded) {
        std::string reason = logLines.empty() ? "not a valid volume file" : logLines.back();
        // The text up to the first "]: " is a log prefix and is cut off with those three
        // characters, so "[x]: too short" becomes "too short". A line without it is used whole.
        const size_t prefixEnd = reason.find("]: ");
        if (prefixEnd != std::string::npos) reason = reason.substr(prefixEnd + 3);
        return fail("volume '" + volumePath + "' refused: " + reason);
    }
    // The lines were held back during the load so that a refusal is reported once. After a
    // successful load they are printed here unless --quiet is set.
    if (!quiet) {
        for (const std::string& line : logLines) std::fprintf(stderr, "%s\n", line.c_str());
    }
    // Done before the caster is given the volume. With --range alone the list of points is empty
    // and its count is 0.
    if (rebuildTable) {
        volume.buildTransferTable(rangeStart, rangeEnd, points.data(), int(points.size()));
    }

    RayCaster* caster = RayCaster::instance();
    // Locals are destroyed in reverse order, so on each way out the caster is released before the
    // volume and the progress bar it was given. Declared above volume, it would leave the caster
    // pointing to a destroyed object.
    struct InstanceRelease {
        ~InstanceRelease() { RayCaster::destroyInstance(); }
    } release;
    caster->setVolume(&volume);
    caster->setProgressBar(progress.get());
    caster->setProgressLabel(progress.get());
    caster->setImageSize(width, height);
    caster->setMode(mode);
    caster->setStepSize(step);
    caster->setHitValue(hitValue);
    caster->setTrilinear(trilinear);
    caster->setLight(light);
    caster->setThreadCount(threads);
    caster->setViewMatrix(viewMatrix);
    // Rotations about different axes do not commute, so they are applied in command-line order,
    // after the starting view matrix has been set.
    for (const Vector4& rotation : rotations) caster->rotate(rotation);
    caster->setCropBox(crop);
    caster->setClipPlane(clip);
    // What depends on the volume alone belongs to its load, as the gradients do.
    const auto prepareStart = std::chrono::steady_clock::now();
    // Timed separately and later added to load_seconds, so that cast_seconds covers generateImage
    // alone.
    caster->prepareVolume();
    const double prepareSeconds = secondsSince(prepareStart);
    // The orbit path leaves before pngFile is written or committed, so the destructor discards the
    // temporary file opened for it above.
    if (orbitFrames > 0) return renderOrbit(*caster, progress.get());

    const auto castStart = std::chrono::steady_clock::now();
    caster->generateImage(showProgress);
    const double castSeconds = secondsSince(castStart);
    // Removes the bar before results and messages are written. The volume and the caster were
    // given its raw pointer, so no loading or casting may follow.
    progress.reset();

    // Both outputs are written and closed before either replaces its target, so a failure of
    // one (a full disk) leaves neither.
    const PngImage picture =
        PngImage::fromBottomUpRgba(caster->getImage(), width, height, alpha ? 4 : 3);
    // finish closes the PNG without renaming it, which keeps the old target in place while the raw
    // file is still being written.
    if (!picture.writeTo(pngFile.stream(), &error) || !pngFile.finish(&error)) {
        return fail("cannot write '" + outputPath + "': " + error);
    }
    if (rawFile) {
        // The raw file takes the caster's buffer as it is, without the flip and with alpha: 640 x
        // 480 pixels give 1,228,800 bytes.
        const size_t bytes = size_t(width) * size_t(height) * 4;
        if (!rawFile->write(caster->getImage(), bytes, &error) || !rawFile->finish(&error)) {
            return fail("cannot write '" + rawPath + "': " + error);
        }
    }
    if (!pngFile.commit(&error)) return fail("cannot write '" + outputPath + "': " + error);
    if (rawFile && !rawFile->commit(&error)) {
        return fail("cannot write '" + rawPath + "': " + error);
    }

    if (stats) {
        const uint64_t samples = caster->getSampleCount();
        std::printf("load_seconds: %.6f\n", loadSeconds + prepareSeconds);
        std::printf("cast_seconds: %.6f\n", castSeconds);
        // The cast applies to width first, so the multiplication is already done in long long.
        std::printf("rays: %lld\n", (long long)width * height);
        std::printf("samples: %llu\n", (unsigned long long)samples);
        // A cast too short for the clock to measure gives a rate of 0 instead of a division by
        // zero.
        std::printf("samples_per_second: %.0f\n",
                    castSeconds > 0.0 ? double(samples) / castSeconds : 0.0);
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("ranks: 1\n");
        // Linux reports ru_maxrss in KiB, so 512000 prints as 500.0.
        std::printf("max_rank_peak_rss_mb: %.1f\n", double(usage.ru_maxrss) / 1024.0);
    }
    return 0;
}
