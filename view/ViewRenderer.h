// State and drawing logic of the OpenGL view: builds the coloured slice images, keeps the one
// 128 x 128 slice texture current, and draws each pending frame as a slice or a ray-cast picture.
// Needs only a current OpenGL context; the window that owns the context calls render() per paint.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class VolData;

class ViewRenderer {
public:
    ViewRenderer();
    ~ViewRenderer();
    ViewRenderer(const ViewRenderer&) = delete;
    ViewRenderer& operator=(const ViewRenderer&) = delete;

    // Stores the volume (not owned) and hands it to the ray caster.
    void setVolume(VolData* newVolume);
    // Sizes the three slice images from the volume's dimensions; contents are undefined.
    void allocateSliceImages();
    void setShowSlices(bool show);
    void setRayCastEnabled(bool enabled);
    // Selects the slice; axis 1 = XY (index is z), 2 = YZ (index is x), 3 = XZ (index is y).
    // Nothing is rebuilt until updateSliceTexture.
    void setSlice(int index, int axis);
    // Colours the current slice through the transfer table, scales it to the texture, uploads
    // it and sets the slice projection. Needs the context current.
    void updateSliceTexture();
    // Asks the next render() to draw; highQuality selects a full-quality ray-cast frame. Every
    // request, by whatever path it is made, also tells the redraw listener.
    void requestRedraw(bool highQuality);
    // Called by each requestRedraw: the window that owns the context arms its paint step there.
    void setRedrawListener(std::function<void()> listener) { redrawListener = std::move(listener); }
    // Draws what is pending; returns whether any frame was ever drawn in this process.
    bool render();

    // Full-quality frames on a thread of their own, so that the window's thread keeps its event
    // loop: with a notifier set, render() starts the frame on a frame thread and returns; the
    // notifier is called on that thread when the frame has ended, and the window's thread then
    // calls finishFrame. Without a notifier the frame is cast inside render(), as a preview is.
    // While a frame runs, render() draws nothing and redraw requests wait for its end; the
    // ray caster's settings, the volume and the transfer table must stay as they are.
    void setFrameDoneNotifier(std::function<void()> notifier) {
        frameDoneNotifier = std::move(notifier);
    }
    // Called on the window's thread when a frame starts (true) and when it has ended (false).
    void setFrameListener(std::function<void(bool running)> listener) {
        frameListener = std::move(listener);
    }
    bool isFrameRunning() const { return frameRunning; }
    // Asks the running frame to stop; it ends soon after, and finishFrame then keeps the picture
    // shown before it. Nothing without a running frame.
    void cancelFrame();
    // On the window's thread after the notifier: joins the frame thread; a complete picture is
    // drawn at the next render(), a cancelled one is dropped. Tells the frame listener.
    void finishFrame();
    // Cancels a running frame and waits for its thread, without telling anybody (before the
    // volume or the ray caster go away).
    void stopFrame();
    // One quad with the slice texture under the slice projection.
    void drawSliceQuad();
    // Turns the cursor step since the last recorded position into a view rotation of the ray
    // caster when rotate is set; always records the position. True when the view was turned.
    bool mouseRotate(int x, int y, bool rotate);

    // Read-only state, for the window and for tests.
    VolData* getVolume() const { return volume; }
    const uint8_t* getSliceImageXY() const { return sliceImageXY.get(); }
    const uint8_t* getSliceImageYZ() const { return sliceImageYZ.get(); }
    const uint8_t* getSliceImageXZ() const { return sliceImageXZ.get(); }
    int32_t getSliceTexture() const { return sliceTexture; }
    bool getShowSlices() const { return showSlices; }
    bool getRayCastEnabled() const { return rayCastEnabled; }
    int32_t getSliceIndex() const { return sliceIndex; }
    int32_t getSliceAxis() const { return sliceAxis; }
    int32_t getSliceWidth() const { return sliceWidth; }
    int32_t getSliceHeight() const { return sliceHeight; }
    bool getRedrawPending() const { return redrawPending; }
    bool getHighQuality() const { return highQuality; }
    int32_t getLastMouseX() const { return lastMouseX; }
    int32_t getLastMouseY() const { return lastMouseY; }
    // Process-wide: set by the first frame any renderer draws, never cleared.
    static bool getHasDrawn();

    // Side of the square slice texture in texels.
    static constexpr int kSliceTextureSize = 128;

private:
    VolData* volume = nullptr;
    std::unique_ptr<uint8_t[]> sliceImageXY;
    std::unique_ptr<uint8_t[]> sliceImageYZ;
    std::unique_ptr<uint8_t[]> sliceImageXZ;
    int32_t sliceTexture = -1;
    bool showSlices = true;
    bool rayCastEnabled = false;
    int32_t sliceIndex = 0;
    int32_t sliceAxis = 1;
    int32_t sliceWidth = 128;
    int32_t sliceHeight = 128;
    bool redrawPending = true;
    bool highQuality = false;
    int32_t lastMouseX = 0;
    int32_t lastMouseY = 0;
    std::function<void()> redrawListener;

    // The full-quality frame on its own thread, and its finished picture until it is drawn.
    std::function<void()> frameDoneNotifier;
    std::function<void(bool)> frameListener;
    std::thread frameThread;
    bool frameRunning = false;
    std::atomic<bool> frameFailed{false};
    std::vector<uint8_t> finishedImage;
    int finishedWidth = 0;
    int finishedHeight = 0;
    bool finishedPending = false;
    void startFrame();

    // Dimensions the slice images were allocated for; a volume of other dimensions is not
    // coloured into them.
    int imageDimX = 0;
    int imageDimY = 0;
    int imageDimZ = 0;

    // Fills the current axis's slice image and sets sliceWidth and sliceHeight; returns the
    // image, or null when the axis is not one of 1, 2, 3.
    const uint8_t* buildSliceImage();
};
