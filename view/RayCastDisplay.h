// Shows the ray caster's finished image in the current OpenGL context: one texture, uploaded,
// drawn on a square quad that fills the window's height, and deleted again.
#pragma once

class RayCaster;

// The display step after RayCaster::generateImage. Does nothing when the caster has no image.
void displayRayCastImage(RayCaster& caster);
