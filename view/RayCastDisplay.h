// Shows the ray caster's finished image in the current OpenGL context: one texture, uploaded,
// drawn on a square quad that fills the window's height, and deleted again.
#pragma once

#include <cstdint>

class RayCaster;

// The display step after RayCaster::generateImage. Does nothing when the caster has no image.
void displayRayCastImage(RayCaster& caster);
// The same with a picture of width x height RGBA pixels kept apart from the caster's buffer (the
// caster gives the window's aspect and keeps the texture name).
void displayRayCastImage(RayCaster& caster, const uint8_t* image, int width, int height);
