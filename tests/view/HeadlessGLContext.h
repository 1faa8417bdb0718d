// A real Mesa OpenGL context without any display: EGL on the surfaceless platform with a pbuffer
// as the default framebuffer, desktop OpenGL in the 2.1 compatibility profile, so that the
// fixed-function drawing of the view runs as in the window and its pixels can be read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class HeadlessGLContext {
public:
    HeadlessGLContext() = default;
    ~HeadlessGLContext();
    HeadlessGLContext(const HeadlessGLContext&) = delete;
    HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

    // Creates the context with a width x height framebuffer (RGBA 8 bits, depth 16), makes it
    // current and sets the viewport to the whole framebuffer. On failure returns false and
    // leaves the reason in getError().
    bool create(int width, int height);
    void destroy();
    const std::string& getError() const { return error; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }

    // The framebuffer as RGBA bytes, row 0 at the bottom (OpenGL's order).
    std::vector<uint8_t> readPixels() const;

private:
    void* display = nullptr;
    void* surface = nullptr;
    void* context = nullptr;
    int width = 0;
    int height = 0;
    std::string error;
};
