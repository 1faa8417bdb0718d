// Mirrors the window's OpenGL state changes for the GL tests.
#include "WindowGLState.h"

#include <GL/gl.h>

void applyWindowStartState(int width, int height) {
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Modelview is selected last, so later matrix calls leave the projection alone.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void applySliceDisplayState() {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Both filters go to the texture bound at this moment, and the minifying one needs a complete
    // mipmap chain.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}

void applyRayCastDisplayState() {
    glDisable(GL_BLEND);
    // This factor pair stays without effect until blending is enabled again.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}
