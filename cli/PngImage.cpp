// PNG reading and writing through libpng's simplified interface.
#include "PngImage.h"

#include <png.h>

#include <cstring>

#include "AtomicFile.h"

// Holds a tightly packed picture and moves it between memory and PNG files. fromBottomUpRgba flips
// a ray-cast image into top-first order, write wraps writeTo in an AtomicFile, and read replaces
// the whole picture once decoding has succeeded.
PngImage::PngImage(int width_, int height_, int channels_)
    : width(width_),
      height(height_),
      channels(channels_),
      pixels(size_t(width_) * size_t(height_) * size_t(channels_)) {}

PngImage PngImage::fromBottomUpRgba(const uint8_t* rgba, int width, int height, int channels) {
    PngImage picture(width, height, channels);
    for (int y = 0; y < height; ++y) {
        // With height 3, picture row 0 comes from source row 2 and row 2 from source row 0.
        const uint8_t* source = rgba + size_t(height - 1 - y) * size_t(width) * 4;
        uint8_t* target = picture.row(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) target[c] = source[c];
            source += 4;
            target += channels;
        }
    }
    return picture;
}

bool PngImage::write(const std::string& path, std::string* error) const {
    AtomicFile out(path);
    if (!out.open(error)) return false;
    // Returning without commit leaves it to the destructor of out to remove the temporary file.
    if (!writeTo(out.stream(), error)) return false;
    return out.commit(error);
}

bool PngImage::writeTo(FILE* stream, std::string* error) const {
    // The fields are public and may disagree; the size check keeps libpng from reading past the
    // end of pixels.
    if ((channels != 3 && channels != 4) || width <= 0 || height <= 0 ||
        pixels.size() != size_t(width) * size_t(height) * size_t(channels)) {
        if (error) *error = "invalid picture";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows follow each other without padding, top row
    // first.
    if (!png_image_write_to_stdio(&image, stream, 0, pixels.data(), 0, nullptr)) {
        if (error) *error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool PngImage::read(const std::string& path, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error) *error = image.message;
        return false;
    }
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Setting the format before finishing makes libpng convert, so grey and palette files also
    // arrive as 8-bit RGB or RGBA.
    image.format = hasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // Decoding into a local picture leaves this object unchanged on failure.
    PngImage picture(int(image.width), int(image.height), hasAlpha ? 4 : 3);
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        if (error) *error = image.message;
        png_image_free(&image);
        return false;
    }
    *this = std::move(picture);
    return true;
}
