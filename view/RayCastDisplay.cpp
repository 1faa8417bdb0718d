// The display step of a ray-cast frame: the caster's RGBA image becomes a texture with three
// components (its alpha bytes are dropped), drawn on the square [-0.5, 0.5]^2 under a projection
// that keeps the window's aspect, then the texture is deleted again.
#include "RayCastDisplay.h"

#include <GL/gl.h>

#include "RayCaster.h"

void displayRayCastImage(RayCaster& caster) {
    displayRayCastImage(caster, caster.getImage(), caster.getImageWidth(),
                        caster.getImageHeight());
}

void displayRayCastImage(RayCaster& caster, const uint8_t* image, int width, int height) {
    if (image == nullptr) {
        return;
    }

    glEnable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    caster.setImageTexture(texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The picture fills the window's height and keeps its square shape.
    const double aspect = 0.5 * double(caster.getWindowWidth()) / double(caster.getWindowHeight());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-aspect, aspect, -0.5, 0.5, -2.0, 2.0);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-0.5f, -0.5f, 0.0f);

    // Texture row 0, the image's bottom row, at the bottom of the quad.
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2i(0, 0);
    glVertex3i(0, 0, 0);
    glTexCoord2i(0, 1);
    glVertex3i(0, 1, 0);
    glTexCoord2i(1, 0);
    glVertex3i(1, 0, 0);
    glTexCoord2i(1, 1);
    glVertex3i(1, 1, 0);
    glEnd();

    // Nothing of the picture stays in OpenGL beyond the drawn frame; the caster keeps the
    // deleted name until the next frame generates a new one.
    glDeleteTextures(1, &texture);
}
