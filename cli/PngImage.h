// An 8-bit RGB or RGBA picture, top row first, read from and written to PNG files with libpng.
// Writing goes to a temporary file in the target's folder that is renamed at the end, so a
// failed write never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class PngImage {
public:
    int width = 0;
    int height = 0;
    int channels = 0;             // 3 (RGB) or 4 (RGBA)
    std::vector<uint8_t> pixels;  // width * height * channels bytes, top row first

    PngImage() = default;
    PngImage(int width_, int height_, int channels_);

    uint8_t* row(int y) { return pixels.data() + size_t(y) * size_t(width) * size_t(channels); }
    const uint8_t* row(int y) const {
        return pixels.data() + size_t(y) * size_t(width) * size_t(channels);
    }

    // The picture a ray-cast image shows on screen: image row 0 (view-space y = -h) is the
    // bottom row, so it becomes the last PNG row. rgba is 4 bytes per pixel; channels 3 drops
    // the alpha bytes.
    static PngImage fromBottomUpRgba(const uint8_t* rgba, int width, int height, int channels);

    // On failure returns false and, when error is given, a short reason. write goes through a
    // temporary file that is renamed at the end; writeTo writes to an open stream.
    bool write(const std::string& path, std::string* error = nullptr) const;
    bool writeTo(FILE* stream, std::string* error = nullptr) const;
    bool read(const std::string& path, std::string* error = nullptr);
};
