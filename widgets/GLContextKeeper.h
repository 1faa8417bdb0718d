// Keeps the OpenGL context that is current when the keeper is made current again when it goes.
// A window that shows OpenGL content is composed by Qt through a context of its own; a repaint
// in the middle of GL work (a progress report during a ray-cast frame) leaves that context
// current, and the rest of the GL work would go into it.
#pragma once

class QOpenGLContext;
class QSurface;

class GLContextKeeper {
public:
    GLContextKeeper();
    ~GLContextKeeper();
    GLContextKeeper(const GLContextKeeper&) = delete;
    GLContextKeeper& operator=(const GLContextKeeper&) = delete;

private:
    QOpenGLContext* context;
    QSurface* surface;
};
