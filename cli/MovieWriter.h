// Encodes a sequence of ray-cast images into a video file with FFmpeg's libraries: the
// container from the file name (.mp4, .webm, ...), its default video encoder, 25 frames per
// second. Written under a temporary name and renamed when finished, as the PNG outputs are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class MovieWriter {
public:
    MovieWriter();
    ~MovieWriter();  // removes the temporary file unless finished
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // False with a reason for a name without a known container, odd sizes (the usual 4:2:0
    // encoders need even ones), a missing encoder or an unwritable folder.
    bool open(const std::string& path, int width, int height, std::string& error);
    // One image as the ray caster holds it: 4 bytes per pixel, row 0 the bottom row.
    bool addFrame(const uint8_t* rgba, std::string& error);
    // Flushes the encoder, writes the trailer and renames the file over the target.
    bool finish(std::string& error);

private:
    struct State;
    std::unique_ptr<State> state;
};
