// Restores the OpenGL context that a repaint may have replaced.
#include "GLContextKeeper.h"

#include <QOpenGLContext>

GLContextKeeper::GLContextKeeper()
    : context(QOpenGLContext::currentContext()),
      surface(context != nullptr ? context->surface() : nullptr) {}

GLContextKeeper::~GLContextKeeper() {
    if (context != nullptr && QOpenGLContext::currentContext() != context) {
        context->makeCurrent(surface);
    }
}
