// tessaron-render's --settings and --orbit: a settings file in place of the options before it,
// and a turn of the view around the picture's vertical axis written frame by frame.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include "FramePattern.h"
#ifdef TESSARON_WITH_MOVIE
#include "MovieWriter.h"
#endif
#include "PngImage.h"
#include "RayCaster.h"
#include "RenderCommand.h"
#include "SequenceProgress.h"
#include "SettingsFile.h"
#ifdef TESSARON_WITH_MPI
#include "MpiSession.h"
#endif

namespace {

constexpr int kMaxOrbitFrames = 100000;

// Position of the first occurrence of option among the parsed arguments, -1 if absent.
long firstOccurrence(const CLI::App& app, const CLI::Option* option) {
    const auto& order = app.parse_order();
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == option) return long(i);
    }
    return -1;
}

// How many occurrences of option come before position.
size_t occurrencesBefore(const CLI::App& app, const CLI::Option* option, long position) {
    const auto& order = app.parse_order();
    size_t count = 0;
    for (long i = 0; i < position && size_t(i) < order.size(); ++i) count += order[i] == option;
    return count;
}

bool givenAfter(const CLI::App& app, const char* name, long position) {
    const CLI::Option* option = app.get_option_no_throw(name);
    const auto& order = app.parse_order();
    for (size_t i = size_t(position) + 1; i < order.size(); ++i) {
        if (order[i] == option) return true;
    }
    return false;
}

// The orbit turns about the picture's vertical axis: view-space y, which the view matrix maps
// to its column 1 in volume coordinates (the rotation's axis is taken in volume coordinates).
Vector4 orbitAxisAngle(const Matrix4& view, int frame, int frames) {
    const float angle = float(2.0 * std::numbers::pi * double(frame) / double(frames));
    return Vector4(view.at(0, 1), view.at(1, 1), view.at(2, 1), angle);
}

}  // namespace

void RenderCommand::addSequenceOptions(CLI::App& app) {
    app.add_option("--settings", settingsPath,
                   "Settings file (JSON, as the viewer saves it): transfer function, mode, filter, "
                   "light, hit value, step, image size, view, crop box and clipping plane; "
                   "options after it override it");
    app.add_option("--orbit", orbitFrames,
                   "N frames turning once around the picture's vertical axis; -o then holds "
                   "one frame number, e.g. frame_%03d.png")
        ->check(CLI::Range(1, kMaxOrbitFrames));
    app.add_option("--movie", moviePath,
                   "With --orbit: encode the frames into this video (.mp4 or .webm) instead of "
                   "writing PNG files; then -o is not needed");
    // -o is checked in applySequenceOptions: a movie takes its place.
    app.get_option("-o")->required(false);
}

bool RenderCommand::applySequenceOptions(const CLI::App& app, std::string& message) {
    const CLI::Option* settingsOption = app.get_option_no_throw("--settings");
    const bool orbit = app.get_option_no_throw("--orbit")->count() > 0;
#ifdef TESSARON_WITH_MPI
    if (MpiSession::current() != nullptr && (settingsOption->count() > 0 || orbit)) {
        message = "--settings and --orbit are not available under mpirun";
        return false;
    }
#endif
    if (!moviePath.empty()) {
        if (!orbit) {
            message = "--movie needs --orbit N";
            return false;
        }
        if (!outputPath.empty()) {
            message = "--movie and -o cannot be combined: the movie holds the frames";
            return false;
        }
#ifndef TESSARON_WITH_MOVIE
        message = "--movie: this tessaron-render was built without FFmpeg";
        return false;
#endif
        // The output checks (a writable folder) then apply to the movie.
        outputPath = moviePath;
    } else if (outputPath.empty()) {
        message = "--output is required (see --help)";
        return false;
    }
    if (orbit && moviePath.empty()) {
        FramePattern pattern;
        std::string error;
        if (!pattern.parse(outputPath, error)) {
            message = "--orbit: -o " + error;
            return false;
        }
        if (!rawPath.empty() || stats) {
            message = "--orbit cannot be combined with --raw or --stats";
            return false;
        }
    }
    if (settingsOption->count() == 0) return true;

    RenderSettings settings;
    std::string error;
    if (!SettingsFile::read(settingsPath, settings, error)) {
        message = "settings '" + settingsPath + "' refused: " + error;
        return false;
    }
    const long at = firstOccurrence(app, settingsOption);
    const auto after = [&](const char* name) { return givenAfter(app, name, at); };

    if (!after("--mode")) mode = settings.mode;
    const bool sizeAfter = after("--size");
    if (!sizeAfter && !after("--width")) width = settings.imageSize;
    if (!sizeAfter && !after("--height")) height = settings.imageSize;
    if (!after("--step")) step = settings.stepSize;
    if (!after("--hit-value")) hitValue = settings.hitValue;
    if (!after("--trilinear")) trilinear = settings.trilinear;
    if (!after("--light")) light = settings.light;
    // The file's box is taken as it stands: bounds beyond the volume are cut to it at the cast.
    if (!after("--crop")) {
        crop = settings.crop;
        cropFromOptions = false;
    }
    if (!after("--clip")) clip = settings.clip;
    if (!after("--range")) {
        rangeStart = settings.range.start;
        rangeEnd = settings.range.end;
    }
    // Points and rotations given before the file give way to its points and view; those after
    // it replace its points, and turn its view further. A file without a view (a preset) keeps
    // the rotations of the options.
    const size_t pointsBefore = occurrencesBefore(app, app.get_option_no_throw("--point"), at);
    points.erase(points.begin(), points.begin() + long(pointsBefore));
    if (points.empty()) points = settings.points;
    if (settings.hasView) {
        const size_t rotationsBefore =
            occurrencesBefore(app, app.get_option_no_throw("--rotate"), at);
        rotations.erase(rotations.begin(), rotations.begin() + long(rotationsBefore));
        viewMatrix = settings.viewMatrix();
    }
    rebuildTable = true;
    return true;
}

int RenderCommand::renderOrbit(RayCaster& caster, ProgressSink* progress) {
    FramePattern pattern;
    std::string error;
#ifdef TESSARON_WITH_MOVIE
    std::unique_ptr<MovieWriter> movie;
    if (!moviePath.empty()) {
        movie = std::make_unique<MovieWriter>();
        if (!movie->open(moviePath, width, height, error)) {
            std::fprintf(stderr, "tessaron-render: --movie: %s\n", error.c_str());
            return 2;
        }
    } else {
        pattern.parse(outputPath, error);  // checked with the options
    }
#else
    pattern.parse(outputPath, error);  // checked with the options
#endif
    const Matrix4 view = caster.getViewMatrix();
    SequenceProgress sequence(progress, orbitFrames);
    caster.setProgressBar(&sequence);
    caster.setProgressLabel(&sequence);
    for (int frame = 0; frame < orbitFrames; ++frame) {
        caster.setViewMatrix(view);
        caster.rotate(orbitAxisAngle(view, frame, orbitFrames));
        sequence.beginFrame(frame);
        caster.generateImage(progress != nullptr);
#ifdef TESSARON_WITH_MOVIE
        if (movie) {
            if (!movie->addFrame(caster.getImage(), error)) {
                std::fprintf(stderr, "tessaron-render: --movie: %s\n", error.c_str());
                return 2;
            }
            continue;
        }
#endif
        const std::string path = pattern.path(frame);
        const PngImage picture =
            PngImage::fromBottomUpRgba(caster.getImage(), width, height, alpha ? 4 : 3);
        if (!picture.write(path, &error)) {
            std::fprintf(stderr, "tessaron-render: cannot write '%s': %s\n", path.c_str(),
                         error.c_str());
            return 2;
        }
    }
#ifdef TESSARON_WITH_MOVIE
    if (movie && !movie->finish(error)) {
        std::fprintf(stderr, "tessaron-render: --movie: %s\n", error.c_str());
        return 2;
    }
#endif
    sequence.finish();
    return 0;
}
