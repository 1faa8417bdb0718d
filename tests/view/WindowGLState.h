// The OpenGL state that the view's window sets around the renderer (start state on creation,
// viewport on resize, and the state of the slice and the ray-cast display), so that the GL tests
// draw under the same conditions as the program.
#pragma once

// Start state of a new context and the viewport of a width x height window.
void applyWindowStartState(int width, int height);
// Texturing and alpha blending for the slice display.
void applySliceDisplayState();
// No blending for the ray-cast display.
void applyRayCastDisplayState();
