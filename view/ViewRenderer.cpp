// The view renderer: slice images coloured through the transfer table and shown through one
// 128 x 128 texture, the redraw protocol, preview and full-quality ray-cast frames, and mouse
// steps turned into rotations of the ray caster's view.
#include "ViewRenderer.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "CropOutline.h"
#include "DebugLog.h"
#include "RayCastDisplay.h"
#include "RayCaster.h"
#include "TextureManager.h"
#include "TransferEntry.h"
#include "Vector4.h"
#include "VolData.h"

namespace {

// Process-wide: once any renderer has drawn a frame, every later paint swaps buffers.
bool hasDrawn = false;

// Preview frames during drags and live edits.
constexpr int kPreviewImageSize = 128;
constexpr float kPreviewStepSize = 10.0f;

// Writes the four bytes of one slice pixel. A density without a table entry (-1 outside the grid,
// or anything outside 0..4095) is shown transparent black instead of reading past the table.
inline void colourPixel(uint8_t* pixel, int density, const TransferEntry* table) {
    if (density < 0 || density >= kDensityCount) {
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
        return;
    }
    const TransferEntry& entry = table[density];
    pixel[0] = uint8_t(entry.red);
    pixel[1] = uint8_t(entry.green);
    pixel[2] = uint8_t(entry.blue);
    pixel[3] = uint8_t(entry.alpha);
}

}  // namespace

ViewRenderer::ViewRenderer() = default;

ViewRenderer::~ViewRenderer() {
    stopFrame();
}

bool ViewRenderer::getHasDrawn() {
    return hasDrawn;
}

void ViewRenderer::setVolume(VolData* newVolume) {
    volume = newVolume;
    RayCaster::instance()->setVolume(newVolume);
}

void ViewRenderer::allocateSliceImages() {
    sliceImageXY.reset();
    sliceImageYZ.reset();
    sliceImageXZ.reset();
    imageDimX = imageDimY = imageDimZ = 0;
    if (volume == nullptr) {
        return;
    }
    const size_t dimX = size_t(std::max<int>(volume->getDimX(), 0));
    const size_t dimY = size_t(std::max<int>(volume->getDimY(), 0));
    const size_t dimZ = size_t(std::max<int>(volume->getDimZ(), 0));
    sliceImageXY = std::make_unique_for_overwrite<uint8_t[]>(dimX * dimY * 4);
    sliceImageYZ = std::make_unique_for_overwrite<uint8_t[]>(dimY * dimZ * 4);
    sliceImageXZ = std::make_unique_for_overwrite<uint8_t[]>(dimZ * dimX * 4);
    imageDimX = int(dimX);
    imageDimY = int(dimY);
    imageDimZ = int(dimZ);
}

void ViewRenderer::setShowSlices(bool show) {
    showSlices = show;
}

void ViewRenderer::setRayCastEnabled(bool enabled) {
    rayCastEnabled = enabled;
}

void ViewRenderer::setSlice(int index, int axis) {
    sliceIndex = index;
    sliceAxis = axis;
}

const uint8_t* ViewRenderer::buildSliceImage() {
    const int dimX = volume->getDimX();
    const int dimY = volume->getDimY();
    const int dimZ = volume->getDimZ();
    const TransferEntry* table = volume->getTransferTable();
    // getVoxel answers -1 for an index outside the axis's range, so such a slice comes out
    // transparent black without any out-of-range read.
    switch (sliceAxis) {
        case 1: {
            uint8_t* pixel = sliceImageXY.get();
            for (int y = 0; y < dimY; ++y) {
                for (int x = 0; x < dimX; ++x, pixel += 4) {
                    colourPixel(pixel, volume->getVoxel(x, y, sliceIndex), table);
                }
            }
            sliceWidth = dimX;
            sliceHeight = dimY;
            return sliceImageXY.get();
        }
        case 2: {
            uint8_t* pixel = sliceImageYZ.get();
            for (int z = 0; z < dimZ; ++z) {
                for (int y = 0; y < dimY; ++y, pixel += 4) {
                    colourPixel(pixel, volume->getVoxel(sliceIndex, y, z), table);
                }
            }
            sliceWidth = dimY;
            sliceHeight = dimZ;
            return sliceImageYZ.get();
        }
        case 3: {
            uint8_t* pixel = sliceImageXZ.get();
            for (int z = 0; z < dimZ; ++z) {
                for (int x = 0; x < dimX; ++x, pixel += 4) {
                    colourPixel(pixel, volume->getVoxel(x, sliceIndex, z), table);
                }
            }
            sliceWidth = dimX;
            sliceHeight = dimZ;
            return sliceImageXZ.get();
        }
        default:
            return nullptr;
    }
}

void ViewRenderer::updateSliceTexture() {
    if (volume == nullptr || !volume->isLoaded()) {
        return;
    }
    // The images must have been sized for this volume (allocateSliceImages after setVolume);
    // colouring a volume of other dimensions into them would write past their ends.
    if (volume->getDimX() != imageDimX || volume->getDimY() != imageDimY ||
        volume->getDimZ() != imageDimZ) {
        return;
    }
    assert(sliceAxis >= 1 && sliceAxis <= 3 && "the dialog passes only the three slice axes");

    std::vector<uint8_t> scaled(size_t(kSliceTextureSize) * kSliceTextureSize * 4);
    const uint8_t* slice = buildSliceImage();
    if (slice == nullptr) {
        return;
    }

    gluScaleImage(GL_RGBA, sliceWidth, sliceHeight, GL_UNSIGNED_BYTE, slice, kSliceTextureSize,
                  kSliceTextureSize, GL_UNSIGNED_BYTE, scaled.data());

    // The m x m square of the longer side over the whole viewport, y pointing down the window.
    const int m = sliceWidth > sliceHeight ? sliceWidth : sliceHeight;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, double(m), double(m), 0.0, 1.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    if (sliceTexture == -1) {
        sliceTexture = TextureManager::instance()->loadTextureFromMemory(
            scaled.data(), kSliceTextureSize, kSliceTextureSize, 4, -1);
    } else {
        // Only level 0 is replaced; the smaller levels keep the first upload's content.
        glBindTexture(GL_TEXTURE_2D, GLuint(sliceTexture));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSliceTextureSize, kSliceTextureSize, GL_RGBA,
                        GL_UNSIGNED_BYTE, scaled.data());
    }
}

void ViewRenderer::requestRedraw(bool highQuality_) {
    redrawPending = true;
    highQuality = highQuality_;
    if (redrawListener) redrawListener();
}

void ViewRenderer::drawSliceQuad() {
    if (sliceTexture != -1) {
        glBindTexture(GL_TEXTURE_2D, GLuint(sliceTexture));
    }
    glEnable(GL_BLEND);
    const float w = float(sliceWidth);
    const float h = float(sliceHeight);
    // The slice image's first row lies along the quad's lower edge.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(0.0f, h, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(w, h, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(w, 0.0f, -1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(0.0f, 0.0f, -1.0f);
    glEnd();
    glDisable(GL_BLEND);
}

bool ViewRenderer::render() {
    if (volume == nullptr || !volume->isLoaded()) {
        return hasDrawn;
    }
    // The frame thread owns the ray caster's image and reads the volume: nothing is drawn until
    // it has ended, and what was asked for meanwhile stays pending.
    if (frameRunning) return hasDrawn;
    if (finishedPending) {
        finishedPending = false;
        if (!showSlices && rayCastEnabled) {
            displayRayCastImage(*RayCaster::instance(), finishedImage.data(), finishedWidth,
                                finishedHeight);
            hasDrawn = true;
        }
        finishedImage = std::vector<uint8_t>();
    }
    if (showSlices) {
        if (redrawPending) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glLoadIdentity();
            drawSliceQuad();
            // The crop over the slice: the box's rectangle and the plane's trace.
            const RayCaster* caster = RayCaster::instance();
            drawCropOutline(caster->getCropBox(), caster->getClipPlane(), volume->getDimX(),
                            volume->getDimY(), volume->getDimZ(), sliceAxis, sliceIndex,
                            sliceWidth, sliceHeight);
            hasDrawn = true;
        }
    } else if (redrawPending && rayCastEnabled) {
        RayCaster* caster = RayCaster::instance();
        if (highQuality && frameDoneNotifier) {
            // Image size, mode and step are the ones the dialog gave last. The picture shown
            // so far stays until the frame's own is drawn.
            redrawPending = false;
            startFrame();
            return hasDrawn;
        }
        if (highQuality) {
            caster->generateImage(true);
            displayRayCastImage(*caster);
        } else {
            glEnable(GL_TEXTURE_2D);
            caster->setImageSize(kPreviewImageSize, kPreviewImageSize);
            caster->setStepSize(kPreviewStepSize);
            caster->generateImage(false);
            displayRayCastImage(*caster);
            glDisable(GL_TEXTURE_2D);
        }
        hasDrawn = true;
    }
    redrawPending = false;
    return hasDrawn;
}

bool ViewRenderer::mouseRotate(int x, int y, bool rotate) {
    const bool turn = !(x == 0 && y == 0) && !(x == lastMouseX && y == lastMouseY) && rotate;
    if (turn) {
        const int dx = x - lastMouseX;
        const int dy = y - lastMouseY;
        const float angle = -0.01f * std::sqrt(float(dx) * float(dx) + float(dy) * float(dy));
        // The axis (dy, dx, 0) is taken in volume coordinates and need not be of unit length.
        RayCaster::instance()->rotate(Vector4(float(dy), float(dx), 0.0f, angle));
    }
    lastMouseX = x;
    lastMouseY = y;
    return turn;
}

void ViewRenderer::startFrame() {
    RayCaster* caster = RayCaster::instance();
    caster->clearCancel();
    frameFailed.store(false);
    frameRunning = true;
    frameThread = std::thread([this, caster] {
        // Nothing may escape the thread (that would end the program); a frame that fails is
        // dropped as a cancelled one is, and its end is announced all the same.
        try {
            caster->generateImage(true);
        } catch (const std::exception& e) {
            frameFailed.store(true);
            debugLog(std::string("[Tessaron|ViewRenderer|render|Exception aufgetreten]: ") +
                     e.what());
        } catch (...) {
            frameFailed.store(true);
            debugLog("[Tessaron|ViewRenderer|render|Exception aufgetreten]: unknown");
        }
        frameDoneNotifier();
    });
    if (frameListener) frameListener(true);
}

void ViewRenderer::cancelFrame() {
    if (frameRunning) RayCaster::instance()->requestCancel();
}

void ViewRenderer::finishFrame() {
    if (!frameRunning) return;
    if (frameThread.joinable()) frameThread.join();
    frameRunning = false;
    RayCaster* caster = RayCaster::instance();
    if (!caster->wasCancelled() && !frameFailed.load() && caster->getImage() != nullptr) {
        // A copy: whatever the window's thread does next (a preview, a new image size) must not
        // change the picture before it is drawn.
        finishedWidth = caster->getImageWidth();
        finishedHeight = caster->getImageHeight();
        const uint8_t* image = caster->getImage();
        finishedImage.assign(image, image + size_t(finishedWidth) * size_t(finishedHeight) * 4);
        finishedPending = true;
    }
    caster->clearCancel();
    if (frameListener) frameListener(false);
    if (redrawListener) redrawListener();
}

void ViewRenderer::stopFrame() {
    if (!frameRunning) return;
    RayCaster::instance()->requestCancel();
    if (frameThread.joinable()) frameThread.join();
    frameRunning = false;
    RayCaster::instance()->clearCancel();
}
