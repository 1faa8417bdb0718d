// The headless renderer's command: parses the arguments, loads the volume, builds the transfer
// table, ray-casts the picture and writes it as PNG (and optionally raw RGBA).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ControlPoint.h"
#include "CropRegion.h"
#include "Matrix4.h"
#include "Vector4.h"

namespace CLI {
class App;
}
class ProgressSink;
class RayCaster;

class RenderCommand {
public:
    // Exit status: 0 on success (also for --help), 2 with a one-line message on standard error
    // for bad arguments, an unreadable or refused volume, or an unwritable output.
    int run(int argc, char** argv);

private:
    // Turns the parsed option texts into values; false with a message on a bad argument.
    bool interpretOptions(std::string& message);
    // The volume path and the outputs, checked before any work (on every rank under MPI): the
    // volume is a regular file, no output is an input or the other output, the frame's sample
    // count is bounded; warns about a volume one voxel thick. False with a message.
    bool checkVolume(std::string& message);
    int render();

    // --settings, --orbit, --movie (RenderCommandSequence.cpp). The settings file's values take the
    // place of the options given before --settings; options given after it override the file.
    void addSequenceOptions(CLI::App& app);
    bool applySequenceOptions(const CLI::App& app, std::string& message);
    // Casts and writes the orbit's frames with the caster set up for the first one.
    int renderOrbit(RayCaster& caster, ProgressSink* progress);

    // Raw option texts and values as CLI11 fills them.
    std::string volumePath;
    std::string outputPath;
    std::string modeText = "1";
    int size = 0;
    int width = 128;
    int height = 128;
    float step = 1.0f;
    int hitValue = 2047;
    bool trilinear = false;
    bool light = false;
    std::vector<std::string> rotateTexts;
    std::vector<std::string> pointTexts;
    std::string rangeText;
    std::string cropText;
    std::string clipText;
    std::string rawPath;
    bool alpha = false;
    int threads = 0;
    bool stats = false;
    bool quiet = false;

    // Interpreted values.
    int mode = 1;
    std::vector<Vector4> rotations;
    std::vector<ControlPoint> points;
    int rangeStart = 0;
    int rangeEnd = 4095;
    bool rebuildTable = false;
    // The crop box and the clipping plane; a box from --crop is checked against the volume.
    CropBox crop;
    ClipPlane clip;
    bool cropFromOptions = false;
    std::string settingsPath;
    int orbitFrames = 0;
    std::string moviePath;
    // The view the rotations start from: the settings file's, or the identity.
    Matrix4 viewMatrix;
};
