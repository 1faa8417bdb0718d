// EGL surfaceless + pbuffer context for the GL tests.
#include "HeadlessGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>

namespace {

// Must run before any further EGL call, because eglGetError reports the latest call's result on
// this thread and then resets it. The failure branches in create() therefore build the text first
// and call destroy() afterwards. Text beyond 95 characters is cut off.
std::string eglFailure(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", what, eglGetError());
    return text;
}

}  // namespace

HeadlessGLContext::~HeadlessGLContext() {
    destroy();
}

// On success the context is current on the calling thread, so GL calls can follow at once. On
// failure it returns false with the reason in error and holds no display, surface or context.
// Calling it again first drops the earlier context.
bool HeadlessGLContext::create(int requestedWidth, int requestedHeight) {
    destroy();
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        error = "eglGetPlatformDisplayEXT is not available";
        return false;
    }
    EGLDisplay eglDisplay =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (eglDisplay == EGL_NO_DISPLAY) {
        error = eglFailure("eglGetPlatformDisplayEXT(surfaceless)");
        return false;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(eglDisplay, &major, &minor)) {
        error = eglFailure("eglInitialize");
        return false;
    }
    // Stored only once initialisation has succeeded, since destroy() takes a non-null display as
    // the sign that there is something to release. The failures above can return directly; those
    // below have to call destroy().
    display = eglDisplay;

    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       16,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // Finding no match is not an EGL error: the call succeeds with a count of 0, hence the second
    // test. The message then carries 0x3000, which is EGL_SUCCESS.
    if (!eglChooseConfig(eglDisplay, configAttributes, &config, 1, &configCount) ||
        configCount < 1) {
        error = eglFailure("eglChooseConfig(RGBA8, depth 16, pbuffer, OpenGL)");
        destroy();
        return false;
    }
    // Has to precede eglCreateContext: the bound API is per-thread state that starts as OpenGL ES,
    // and it decides which kind of context is created.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = eglFailure("eglBindAPI(EGL_OPENGL_API)");
        destroy();
        return false;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        2,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        1,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    context = eglCreateContext(eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        context = nullptr;
        error = eglFailure("eglCreateContext(OpenGL 2.1 compatibility)");
        destroy();
        return false;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, requestedWidth, EGL_HEIGHT, requestedHeight,
                                        EGL_NONE};
    surface = eglCreatePbufferSurface(eglDisplay, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        surface = nullptr;
        error = eglFailure("eglCreatePbufferSurface");
        destroy();
        return false;
    }
    if (!eglMakeCurrent(eglDisplay, surface, surface, context)) {
        error = eglFailure("eglMakeCurrent");
        destroy();
        return false;
    }
    // Set only after everything has succeeded, as readPixels() sizes its buffer from them.
    width = requestedWidth;
    height = requestedHeight;
    glViewport(0, 0, width, height);
    return true;
}

// Does nothing without a display, so repeated calls are harmless.
void HeadlessGLContext::destroy() {
    if (display == nullptr) {
        return;
    }
    // Released first, because EGL puts off destroying a context or surface while it is current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != nullptr) {
        eglDestroySurface(display, surface);
    }
    if (context != nullptr) {
        eglDestroyContext(display, context);
    }
    eglTerminate(display);
    display = nullptr;
    surface = nullptr;
    context = nullptr;
    width = 0;
    height = 0;
}

// Needs this context to be current. Rows come bottom-up with four bytes per pixel: 128 x 128 gives
// 65536 bytes, and the window's top row is the last 512.
std::vector<uint8_t> HeadlessGLContext::readPixels() const {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
